#include "platform/win/store/WinSecureStorage.h"

#include "base/async/Clock.h"
#include "base/async/OffLoop.h"

#include <QCoreApplication>

#include <algorithm>
#include <functional>

namespace qx {

WinSecureStorage::WinSecureStorage(std::string folder) : file_(std::move(folder)) {
    pool_.setMaxThreadCount(1);
    watchTheEnd();
}

void WinSecureStorage::watchTheEnd() {
    QCoreApplication* app = QCoreApplication::instance();
    if (watching_ || !app) return;
    watching_ = true;
    // Direct: run on the thread that ends the loop or deletes the application, whatever endWatch_'s thread.
    QObject::connect(app, &QCoreApplication::aboutToQuit, &endWatch_, [this] { waitAtTheEnd(); }, Qt::DirectConnection);
    QObject::connect(app, &QObject::destroyed, &endWatch_, [this] { waitAtTheEnd(); }, Qt::DirectConnection);
}

void WinSecureStorage::waitAtTheEnd() {
    const std::int64_t now = Clock::instance().monotonicMs();
    if (!endBy_) endBy_ = now + kEndWaitMs;
    pool_.waitForDone(static_cast<int>(std::max<std::int64_t>(0, *endBy_ - now)));
}

Task<std::optional<std::string>> WinSecureStorage::read(std::string key) {
    watchTheEnd();
    std::function<std::optional<std::string>()> work = [this, key] {
        std::lock_guard g(mutex_);
        const store::Entries all = file_.load();
        std::optional<std::string> value;
        if (auto it = all.find(key); it != all.end()) value = it->second;
        return value;
    };
    std::optional<std::string> value = co_await offLoop(std::move(work), &pool_);
    co_return value;
}

Task<void> WinSecureStorage::write(std::string key, std::string value) {
    watchTheEnd();
    std::function<void()> work = [this, key, value] {
        std::lock_guard g(mutex_);
        file_.update([&](store::Entries& e) { e[key] = value; });
    };
    co_await offLoop(std::move(work), &pool_);
}

Task<void> WinSecureStorage::remove(std::string key) {
    watchTheEnd();
    std::function<void()> work = [this, key] {
        std::lock_guard g(mutex_);
        file_.update([&](store::Entries& e) { e.erase(key); });
    };
    co_await offLoop(std::move(work), &pool_);
}

Task<std::map<std::string, std::string>> WinSecureStorage::readAll() {
    watchTheEnd();
    std::function<std::map<std::string, std::string>()> work = [this] {
        std::lock_guard g(mutex_);
        const store::Entries entries = file_.load();
        return std::map<std::string, std::string>(entries.begin(), entries.end());
    };
    std::map<std::string, std::string> all = co_await offLoop(std::move(work), &pool_);
    co_return all;
}

Task<void> WinSecureStorage::removeAll() {
    watchTheEnd();
    std::function<void()> work = [this] {
        std::lock_guard g(mutex_);
        file_.update([](store::Entries& e) { e.clear(); });
    };
    co_await offLoop(std::move(work), &pool_);
}

}  // namespace qx
