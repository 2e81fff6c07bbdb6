#include "platform/linux/store/LinuxSecureStorage.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace qx {

LinuxSecureStorage::LinuxSecureStorage(std::string folder) : file_(std::move(folder)) {}

std::string LinuxSecureStorage::defaultFolder() {
    if (const char* d = std::getenv("QX_STORE_DIR"); d && *d) return d;
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) return std::string(x) + "/Quorvex";
    std::string home;
    if (const char* h = std::getenv("HOME"); h && *h) {
        home = h;
    } else if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_dir && *pw->pw_dir) {
        home = pw->pw_dir;
    } else {
        return {};  // no home: the store reports every use as failed rather than pick a shared place
    }
    return home + "/.local/share/Quorvex";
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
