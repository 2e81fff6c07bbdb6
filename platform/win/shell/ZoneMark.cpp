#include "platform/win/shell/ZoneMark.h"

#include "platform/win/common/Utf16.h"

#include <windows.h>

namespace qx::win {

namespace {

bool oneLine(const std::string& s) {
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7F) return false;
    return true;
}

}  // namespace

std::string zoneIdentifierText(const std::string& referrerUrl, const std::string& hostUrl) {
    std::string text = "[ZoneTransfer]\r\nZoneId=3\r\n";
    if (!referrerUrl.empty() && oneLine(referrerUrl)) text += "ReferrerUrl=" + referrerUrl + "\r\n";
    const bool host = !hostUrl.empty() && oneLine(hostUrl);
    text += "HostUrl=" + (host ? hostUrl : std::string("about:internet")) + "\r\n";
    return text;
}

MarkResult writeZoneIdentifier(const std::string& path, const std::string& text) {
    const std::wstring wide = widen(path);
    if (wide.empty()) return {false, "not a file name"};
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return {false, "file not found"};
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return {false, "not a file"};
    const std::wstring stream = wide + L":Zone.Identifier";
    HANDLE h = CreateFileW(stream.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        // FAT and some network drives keep no streams: the file stays unmarked.
        return {false, "no Zone.Identifier stream (error " + std::to_string(GetLastError()) + ")"};
    }
    DWORD written = 0;
    const BOOL ok = WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
    CloseHandle(h);
    if (!ok || written != text.size()) return {false, "could not write the Zone.Identifier stream (error " +
                                                          std::to_string(error) + ")"};
    return {true, {}};
}

MarkResult WinDownloadMark::markFromInternet(const std::string& path, const std::string& referrerUrl,
                                             const std::string& hostUrl) {
    return writeZoneIdentifier(path, zoneIdentifierText(referrerUrl, hostUrl));
}

}  // namespace qx::win
