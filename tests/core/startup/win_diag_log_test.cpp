// The diagnostic log's Windows file path: append, marker once per run, no
// logging through a reparse point, and no path that is not UTF-8.
#include "app/core/startup/DiagLog.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {
struct Folder {
    fs::path path;
    Folder() {
        wchar_t tmp[MAX_PATH];
        GetTempPathW(MAX_PATH, tmp);
        // The process id keeps test programs running at the same time out of each other's folders.
        path = fs::path(tmp) / (L"qxdiag-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount64()));
        fs::create_directories(path);
    }
    ~Folder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// Binary mode keeps the line ends as they are on disk, where text mode would turn \r\n into \n. A
// missing file reads as an empty string.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}
}  // namespace

TEST(WinDiagLog, DefaultPathsAreThePublicFolder) {
    EXPECT_EQ(qx::DiagLog::defaultMarkerPath(), "C:\\Users\\Public\\qx_diag_on.txt");
    EXPECT_EQ(qx::DiagLog::defaultLogPath(), "C:\\Users\\Public\\quorvex_diag.log");
}

TEST(WinDiagLog, WritesForTheWholeRunWhenTheMarkerWasThereAtFirst) {
    Folder f;
    const fs::path marker = f.path / "qx_diag_on.txt", log = f.path / "quorvex_diag.log";
    std::ofstream(marker) << "";
    qx::DiagLog d(marker.string(), log.string(), [] { return std::int64_t(1'780'000'000'042); });
    d.line("main-start");
    fs::remove(marker);
    d.line("runApp boot");
    const std::string text = slurp(log);
    // The \n directly after the text shows that no carriage return is written; .042 is the clock's
    // value modulo 1000.
    EXPECT_NE(text.find(".042 MAIN:main-start\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" MAIN:runApp boot\n"), std::string::npos) << text;

    Folder g;
    // No marker was ever made in this folder, so the line must not even create the log file.
    qx::DiagLog off((g.path / "none").string(), (g.path / "log").string(), [] { return std::int64_t(0); });
    off.line("x");
    EXPECT_FALSE(fs::exists(g.path / "log"));
}

TEST(WinDiagLog, AReparsePointInPlaceOfTheLogMeansNoLogging) {
    Folder f;
    const fs::path marker = f.path / "qx_diag_on.txt", log = f.path / "quorvex_diag.log", victim = f.path / "victim";
    std::ofstream(marker) << "";
    std::ofstream(victim) << "precious";
    // Windows may refuse links to an ordinary account, in which case the test is skipped, not
    // failed.
    if (!CreateSymbolicLinkW(log.c_str(), victim.c_str(), 0x2 /* unprivileged create */))
        GTEST_SKIP() << "symbolic links cannot be made here";
    qx::DiagLog d(marker.string(), log.string(), [] { return std::int64_t(0); });
    d.line("main-start");
    EXPECT_EQ(slurp(victim), "precious");
}

TEST(WinDiagLog, AMarkerPathThatIsNotUtf8MatchesNoFile) {
    // A lenient conversion turns the stray byte into U+FFFD and finds this one.
    Folder f;
    std::ofstream(f.path / L"qx\uFFFD.txt") << "";
    const std::string folder = f.path.string() + "\\";
    // The byte 0xFF never occurs in valid UTF-8. The name must be refused, not repaired, or it
    // would match the file made above and switch the log on.
    qx::DiagLog d(folder + "qx\xFF.txt", folder + "log", [] { return std::int64_t(0); });
    d.line("main-start");
    EXPECT_FALSE(fs::exists(f.path / "log"));
}
