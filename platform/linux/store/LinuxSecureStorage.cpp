#include "platform/linux/store/LinuxSecureStorage.h"

#include <cstdlib>

namespace qx {

LinuxSecureStorage::LinuxSecureStorage(std::string folder) : file_(std::move(folder)) {}

std::string LinuxSecureStorage::defaultFolder() {
    if (const char* d = std::getenv("QX_STORE_DIR"); d && *d) return d;
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) return std::string(x) + "/Quorvex";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + "/.local/share/Quorvex";
}

Task<std::optional<std::string>> LinuxSecureStorage::read(std::string key) {
    std::optional<std::string> value;
    {
        std::lock_guard g(mutex_);
        value = file_.get(key);
    }
    co_return value;
}

Task<void> LinuxSecureStorage::write(std::string key, std::string value) {
    std::lock_guard g(mutex_);
    file_.update([&](store::Entries& e) { e[key] = value; });
    co_return;
}

Task<void> LinuxSecureStorage::remove(std::string key) {
    std::lock_guard g(mutex_);
    file_.update([&](store::Entries& e) { e.erase(key); });
    co_return;
}

Task<std::map<std::string, std::string>> LinuxSecureStorage::readAll() {
    std::lock_guard g(mutex_);
    co_return file_.load();
}

Task<void> LinuxSecureStorage::removeAll() {
    std::lock_guard g(mutex_);
    file_.update([](store::Entries& e) { e.clear(); });
    co_return;
}

}  // namespace qx
