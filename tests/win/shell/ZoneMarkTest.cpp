// The Mark of the Web under wine: the stream's text as browsers write it, and
// the stream written beside a file (a name with blanks and non-ASCII letters)
// and read back through the stream's own name; a missing file and a folder
// are refused with their reasons.
#include "platform/win/common/Utf16.h"
#include "platform/win/shell/ZoneMark.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace qx::win;

namespace {

std::string readStream(const std::wstring& path) {
    HANDLE h = CreateFileW((path + L":Zone.Identifier").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return "<none>";
    char buf[4096];
    DWORD n = 0;
    std::string out;
    while (ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0) out.append(buf, n);
    CloseHandle(h);
    return out;
}

TEST(ZoneMark, TextAsBrowsersWriteIt) {
    EXPECT_EQ(zoneIdentifierText("https://www.site.test/page", "https://cdn.site.test/f.zip"),
              "[ZoneTransfer]\r\nZoneId=3\r\nReferrerUrl=https://www.site.test/page\r\n"
              "HostUrl=https://cdn.site.test/f.zip\r\n");
    EXPECT_EQ(zoneIdentifierText("", ""), "[ZoneTransfer]\r\nZoneId=3\r\nHostUrl=about:internet\r\n");
    // An address that would break its line is left out, never split.
    EXPECT_EQ(zoneIdentifierText("https://a.test/\r\nZoneId=0", "https://b.test/x\n[x]"),
              "[ZoneTransfer]\r\nZoneId=3\r\nHostUrl=about:internet\r\n");
}

TEST(ZoneMark, WrittenBesideTheFile) {
    const fs::path dir = fs::temp_directory_path() / L"qx zone t\u00EAst";
    fs::create_directories(dir);
    const fs::path file = dir / L"r\u00E9port 1.pdf";
    std::ofstream(file, std::ios::binary) << "pdf";
    WinDownloadMark mark;
    const std::string utf8 = narrow(file.wstring());
    const auto r = mark.markFromInternet(utf8, "https://www.site.test/", "https://www.site.test/r.pdf");
    ASSERT_TRUE(r.done) << r.message;
    EXPECT_EQ(readStream(file.wstring()),
              "[ZoneTransfer]\r\nZoneId=3\r\nReferrerUrl=https://www.site.test/\r\nHostUrl=https://www.site.test/r.pdf\r\n");
    // Marked again: replaced, not appended.
    ASSERT_TRUE(mark.markFromInternet(utf8, "", "").done);
    EXPECT_EQ(readStream(file.wstring()), "[ZoneTransfer]\r\nZoneId=3\r\nHostUrl=about:internet\r\n");
    // The file itself is untouched.
    std::ifstream in(file, std::ios::binary);
    std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(body, "pdf");

    EXPECT_FALSE(mark.markFromInternet(narrow((dir / L"missing.bin").wstring()), "", "").done);
    const auto folder = mark.markFromInternet(narrow(dir.wstring()), "", "");
    EXPECT_FALSE(folder.done);
    EXPECT_EQ(folder.message, "not a file");
    EXPECT_FALSE(mark.markFromInternet(std::string("bad \xFF name"), "", "").done);
    in.close();
    fs::remove_all(dir);
}

}  // namespace
