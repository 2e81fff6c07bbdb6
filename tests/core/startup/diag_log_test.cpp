/*
 * Checks the diagnostic log on a POSIX system by writing to real files and reading them back.
 * Tests that log make a temporary folder, pass its marker and log paths to a DiagLog with a fixed
 * clock, and compare the lines on disk. Order matters there: whether the marker exists is settled
 * by the first line at the latest, so it must be made before that call. The default paths and the
 * escaping function are checked directly, without a log file.
 */
#include "app/core/startup/DiagLog.h"

#include "base/log/LogText.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct Folder {
    std::string path;
    Folder() {
        std::string t = (fs::temp_directory_path() / "qxdiag-XXXXXX").string();
        // mkdtemp overwrites the six X characters in place, so it needs the writable buffer of t
        // rather than a constant string.
        path = ::mkdtemp(t.data());
    }
    ~Folder() {
        std::error_code ec;
        // The error_code form reports a failed removal in ec; an exception leaving a destructor
        // would end the whole test run.
        fs::remove_all(path, ec);
    }
    std::string marker() const { return path + "/qx_diag_on.txt"; }
    std::string log() const { return path + "/quorvex_diag.log"; }
};

// A missing file gives an empty list, and getline drops the line ends, so the count does not
// depend on a final newline.
std::vector<std::string> lines(const std::string& file) {
    std::ifstream in(file);
    std::vector<std::string> out;
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

qx::DiagLog::NowMs fixedNow() {
    return [] { return std::int64_t(1'780'000'000'123); };
}

}  // namespace

TEST(DiagLog, MarkerAtTheFirstLineDecidesForTheWholeRun) {
    {
        Folder f;
        std::ofstream(f.marker()) << "";
        qx::DiagLog log(f.marker(), f.log(), fixedNow());
        log.line("main-start");
        fs::remove(f.marker());  // deleting it later changes nothing
        log.line("vd fetch");
        const auto got = lines(f.log());
        ASSERT_EQ(got.size(), 2u);
        // The date and time are left open and only the milliseconds are pinned: 1'780'000'000'123
        // modulo 1000 is 123.
        EXPECT_TRUE(std::regex_match(got[0], std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.123 MAIN:main-start)"))) << got[0];
        EXPECT_EQ(got[1].substr(got[1].find(' ')), " MAIN:vd fetch");
        EXPECT_EQ(log.state(), qx::DiagLog::State::on);
    }
    {
        Folder f;
        qx::DiagLog log(f.marker(), f.log(), fixedNow());
        log.line("main-start");
        std::ofstream(f.marker()) << "";  // made too late for this run
        log.line("before-windesktop");
        EXPECT_FALSE(fs::exists(f.log()));
        EXPECT_EQ(log.state(), qx::DiagLog::State::off);
    }
}

TEST(DiagLog, AppendsToAnExistingLogAndNeverThrows) {
    Folder f;
    std::ofstream(f.marker()) << "";
    std::ofstream(f.log()) << "earlier run\n";
    qx::DiagLog log(f.marker(), f.log(), fixedNow());
    log.line("main-start");
    EXPECT_EQ(lines(f.log()).size(), 2u);
    EXPECT_EQ(lines(f.log())[0], "earlier run");

    // The marker exists, so this log is on and really tries the impossible path; without it the
    // line would be dropped early and prove nothing.
    qx::DiagLog broken(f.marker(), f.path + "/no/such/folder/log", fixedNow());
    EXPECT_NO_THROW(broken.line("x"));
    qx::DiagLog failingClock(f.marker(), f.log(), [] () -> std::int64_t { throw std::runtime_error("clock"); });
    EXPECT_NO_THROW(failingClock.line("x"));
}

TEST(DiagLog, ALinkInPlaceOfTheLogMeansNoLogging) {
    Folder f;
    std::ofstream(f.marker()) << "";
    const std::string victim = f.path + "/victim";
    std::ofstream(victim) << "precious\n";
    fs::create_symlink(victim, f.log());
    qx::DiagLog log(f.marker(), f.log(), fixedNow());
    log.line("main-start");
    EXPECT_EQ(lines(victim), (std::vector<std::string>{"precious"}));

    // A hard link to another file is refused too.
    fs::remove(f.log());
    // To the file system a hard link is an ordinary file, so a check for symbolic links alone
    // would not notice it.
    fs::create_hard_link(victim, f.log());
    log.line("again");
    EXPECT_EQ(lines(victim), (std::vector<std::string>{"precious"}));
}

TEST(DiagLog, DefaultPathsFollowTheDiagFolder) {
    ::setenv("QX_DIAG_DIR", "/var/tmp/qx", 1);
    EXPECT_EQ(qx::DiagLog::defaultMarkerPath(), "/var/tmp/qx/qx_diag_on.txt");
    EXPECT_EQ(qx::DiagLog::defaultLogPath(), "/var/tmp/qx/quorvex_diag.log");
    ::unsetenv("QX_DIAG_DIR");
    EXPECT_EQ(qx::DiagLog::defaultLogPath(), "/tmp/quorvex_diag.log");
}

// Outside text in a line (a page's error, a server's message, a tool's output)
// cannot forge lines of its own or hide in the ones there are.
TEST(DiagLog, ControlCharactersInOutsideTextAreEscaped) {
    Folder f;
    std::ofstream(f.marker()) << "";
    qx::DiagLog log(f.marker(), f.log(), fixedNow());
    // message() puts the text straight after the time stamp, while line() adds "MAIN:" before it.
    log.message("vd wvEnd note=x\n2026-01-01T00:00:00.000 MAIN:forged\r\nok");
    log.line("loadStart https://a.test/\x1b[2Jhidden");
    const auto got = lines(f.log());
    // The message holds two newlines; unescaped, the file would have four lines instead of two.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].substr(got[0].find(' ') + 1),
              "vd wvEnd note=x\\n2026-01-01T00:00:00.000 MAIN:forged\\r\\nok");
    EXPECT_EQ(got[1].substr(got[1].find(' ') + 1), "MAIN:loadStart https://a.test/\\x1b[2Jhidden");

    struct Case {
        std::string in, out;
    } cases[] = {
        {"tab\there", "tab\\there"},
        {std::string("nul\0in", 6), "nul\\x00in"},
        {"del\x7f", "del\\x7f"},
        {"next\xC2\x85line", "next\\u0085line"},          // U+0085, a line end for some readers
        {"sep\xE2\x80\xA8par\xE2\x80\xA9", "sep\\u2028par\\u2029"},
        {"rlo\xE2\x80\xAEtxt.exe", "rlo\\u202etxt.exe"},
        {"bad\xFF\xC0\x80utf8", "bad\\xff\\xc0\\x80utf8"},
        {"Tiếng Việt 日本 C:\\Users\\a", "Tiếng Việt 日本 C:\\Users\\a"},
    };
    for (const auto& c : cases) EXPECT_EQ(qx::escapeControls(c.in), c.out) << c.out;
}
