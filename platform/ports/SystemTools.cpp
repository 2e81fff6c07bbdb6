#include "platform/ports/SystemTools.h"

#include <cstdlib>

#ifdef _WIN32
#include "platform/win/common/Utf16.h"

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
    return win::narrow(std::wstring_view(buf, n < MAX_PATH ? n : 0));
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
