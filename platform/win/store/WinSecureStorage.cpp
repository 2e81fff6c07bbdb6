#include "platform/win/store/WinSecureStorage.h"

namespace qx {

WinSecureStorage::WinSecureStorage(std::string folder) : file_(std::move(folder)) {}

Task<std::optional<std::string>> WinSecureStorage::read(std::string key) {
    std::optional<std::string> value;
    {
        std::lock_guard g(mutex_);
        const store::Entries all = file_.load();
        if (auto it = all.find(key); it != all.end()) value = it->second;
    }
    co_return value;
}

Task<void> WinSecureStorage::write(std::string key, std::string value) {
    std::lock_guard g(mutex_);
    file_.update([&](store::Entries& e) { e[key] = value; });
    co_return;
}

Task<void> WinSecureStorage::remove(std::string key) {
    std::lock_guard g(mutex_);
    file_.update([&](store::Entries& e) { e.erase(key); });
    co_return;
}

Task<std::map<std::string, std::string>> WinSecureStorage::readAll() {
    std::map<std::string, std::string> all;
    {
        std::lock_guard g(mutex_);
        const store::Entries entries = file_.load();
        all.insert(entries.begin(), entries.end());
    }
    co_return all;
}

Task<void> WinSecureStorage::removeAll() {
    std::lock_guard g(mutex_);
    file_.update([](store::Entries& e) { e.clear(); });
    co_return;
}

}  // namespace qx
