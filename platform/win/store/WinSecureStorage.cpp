#include "platform/win/store/WinSecureStorage.h"

#include "base/async/OffLoop.h"

#include <functional>

namespace qx {

WinSecureStorage::WinSecureStorage(std::string folder) : file_(std::move(folder)) { pool_.setMaxThreadCount(1); }

Task<std::optional<std::string>> WinSecureStorage::read(std::string key) {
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
    std::function<void()> work = [this, key, value] {
        std::lock_guard g(mutex_);
        file_.update([&](store::Entries& e) { e[key] = value; });
    };
    co_await offLoop(std::move(work), &pool_);
}

Task<void> WinSecureStorage::remove(std::string key) {
    std::function<void()> work = [this, key] {
        std::lock_guard g(mutex_);
        file_.update([&](store::Entries& e) { e.erase(key); });
    };
    co_await offLoop(std::move(work), &pool_);
}

Task<std::map<std::string, std::string>> WinSecureStorage::readAll() {
    std::function<std::map<std::string, std::string>()> work = [this] {
        std::lock_guard g(mutex_);
        const store::Entries entries = file_.load();
        return std::map<std::string, std::string>(entries.begin(), entries.end());
    };
    std::map<std::string, std::string> all = co_await offLoop(std::move(work), &pool_);
    co_return all;
}

Task<void> WinSecureStorage::removeAll() {
    std::function<void()> work = [this] {
        std::lock_guard g(mutex_);
        file_.update([](store::Entries& e) { e.clear(); });
    };
    co_await offLoop(std::move(work), &pool_);
}

}  // namespace qx
