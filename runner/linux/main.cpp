// Linux stand-in of the Windows runner: loads data/app.so from beside its own
// executable and hands it the program's arguments.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>

namespace {
std::string ownFolder() {
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    std::string path(buf, static_cast<std::size_t>(n));
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}
}  // namespace

int main(int argc, char** argv) {
    const std::string lib = ownFolder() + "/data/app.so";
    void* handle = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::fprintf(stderr, "Failed to load %s: %s\n", lib.c_str(), dlerror());
        return 1;
    }
    using Entry = int (*)(int, char**);
    auto entry = reinterpret_cast<Entry>(dlsym(handle, "quorvex_app_main"));
    if (!entry) {
        std::fprintf(stderr, "No entry point in %s\n", lib.c_str());
        return 1;
    }
    return entry(argc, argv);
}
