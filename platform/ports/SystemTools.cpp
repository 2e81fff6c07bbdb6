#include "platform/ports/ProcessRunner.h"

#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#endif

namespace qx {

namespace {
std::string& overrideFolder() {
    static std::string f;
    return f;
}

std::string systemFolder() {
    if (!overrideFolder().empty()) return overrideFolder();
#ifdef _WIN32
    wchar_t buf[MAX_PATH];
    const UINT n = GetSystemDirectoryW(buf, MAX_PATH);
    std::wstring w(buf, n);
    const int len = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(len), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), len, nullptr, nullptr);
    return out;
#else
    const char* v = std::getenv("QX_SYSTEM_DIR");
    return (v && *v) ? v : "/usr/bin";
#endif
}
}  // namespace

std::string systemToolPath(const std::string& name) {
#ifdef _WIN32
    std::string rel = name;
    for (auto& c : rel)
        if (c == '/') c = '\\';
    return systemFolder() + "\\" + rel + ".exe";
#else
    return systemFolder() + "/" + name;
#endif
}

void setSystemFolderForTests(const std::string& folder) { overrideFolder() = folder; }

}  // namespace qx
