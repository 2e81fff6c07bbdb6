// The diagnostic log's files on Windows: C:\Users\Public, opened for append
// without following a reparse point.
#include "platform/ports/DiagFile.h"
#include "platform/win/common/Utf16.h"

#include <windows.h>

namespace qx::diagfile {

std::string defaultPath(const std::string& name) { return "C:\\Users\\Public\\" + name; }

bool exists(const std::string& path) {
    return GetFileAttributesW(win::widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

void appendPlain(const std::string& path, const std::string& text) {
    // Open the entry itself, not what a reparse point (link, junction) leads to.
    HANDLE h = CreateFileW(win::widen(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool plain = GetFileInformationByHandle(h, &info) &&
                       !(info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) &&
                       info.nNumberOfLinks <= 1;
    if (plain) {
        DWORD written = 0;
        WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        FlushFileBuffers(h);
    }
    CloseHandle(h);
}

std::tm localTime(std::time_t t) {
    std::tm tm{};
    localtime_s(&tm, &t);
    return tm;
}

}  // namespace qx::diagfile
