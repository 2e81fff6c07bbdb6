// File names and the formats of the downloads page: the cleaning rules that every
// outside name goes through, and the size, speed and time texts.
#include "app/core/download/DownloadManager.h"
#include "app/core/download/FileNames.h"
#include "app/core/download/VideoDownloader.h"

#include <QCoreApplication>
#include <QDir>

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using qx::DownloadManager;

TEST(DownloadFormats, BytesSpeedsAndTimes) {
    struct Case {
        std::int64_t bytes;
        const char* text;
    } bytes[] = {{0, "0 MB"}, {-5, "0 MB"}, {1, "1 B"}, {512, "512 B"}, {1023, "1023 B"}, {1024, "1.0 KB"},
                 {1536, "1.5 KB"}, {153600, "150 KB"}, {1048576, "1.0 MB"}, {1073741824, "1.0 GB"},
                 {1073741824LL * 2048, "2048 GB"}};
    for (const auto& c : bytes) EXPECT_EQ(DownloadManager::fmtBytes(c.bytes), c.text) << c.bytes;

    EXPECT_EQ(DownloadManager::fmtSpeed(1535.6), "1.5 KB/s");
    EXPECT_EQ(DownloadManager::fmtSpeed(0.4), "0 MB/s");

    struct Eta {
        std::int64_t s;
        const char* text;
    } etas[] = {{-1, ""}, {0, "0s"}, {59, "59s"}, {60, "1m 0s"}, {61, "1m 1s"}, {3599, "59m 59s"},
                {3600, "1h 0m"}, {3725, "1h 2m"}};
    for (const auto& c : etas) EXPECT_EQ(DownloadManager::fmtEta(c.s), c.text) << c.s;
}

TEST(DownloadNames, NameFromUrl) {
    EXPECT_EQ(DownloadManager::_nameFromUrl("https://h.test/a/report.pdf?x=1"), "report.pdf");
    EXPECT_EQ(DownloadManager::_nameFromUrl("https://h.test/a/"), "download");
    EXPECT_EQ(DownloadManager::_nameFromUrl("https://h.test"), "download");
    EXPECT_EQ(DownloadManager::_nameFromUrl(""), "download");
}

TEST(DownloadNames, SafeNameTable) {
    const std::int64_t now = 1780000000123;
    const std::string rtlo = "\xE2\x80\xAE";  // U+202E, shows "exe.txt" as "txt.exe"
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"a/b\\c.zip?x=1", "c.zip"},
        {"report.pdf", "report.pdf"},
        {"  spaced name.txt  ", "spaced name.txt"},
        {"a<b>c:d\"e|f*g.txt", "a_b_c_d_e_f_g.txt"},
        {std::string("tab\there\x01.txt"), "tab_here_.txt"},
        {"photo" + rtlo + "gpj.exe", "photogpj.exe"},
        {"CON", "_CON"},
        {"nul.txt", "_nul.txt"},
        {"COM1.log", "_COM1.log"},
        {"console.txt", "console.txt"},
        {"name...", "name"},
        {"name. . .", "name"},
        {"..", "download_1780000000123"},
        {"   ", "download_1780000000123"},
        {"dir/", "download_1780000000123"},
        {"Tiếng Việt.pdf", "Tiếng Việt.pdf"},
    };
    for (const auto& c : cases) EXPECT_EQ(DownloadManager::_safeName(c.in, now), c.out) << c.in;
}

// Every form Windows opens as a device instead of a file, in every name made
// from outside text (a download's name and a video's title alike).
TEST(DownloadNames, EveryWindowsDeviceFormIsDefused) {
    const std::string sup1 = "\xC2\xB9", sup2 = "\xC2\xB2", sup3 = "\xC2\xB3";  // ¹ ² ³
    const std::string devices[] = {"CON", "prn", "Aux", "nul", "COM0", "com9", "LPT0", "lpt5", "COM" + sup1,
                                   "COM" + sup2, "lpt" + sup3, "CONIN$", "conout$", "CON.txt", "nul.tar.gz",
                                   "COM0.log", "LPT" + sup1 + ".pdf", "CONOUT$.log", "CON .txt", "aux  .x",
                                   "NUL.", "CON. . .", "PRN   "};
    for (const auto& d : devices) {
        const std::string name = DownloadManager::_safeName(d, 0);
        EXPECT_FALSE(qx::filenames::isDeviceName(name)) << d << " -> " << name;
        EXPECT_EQ(name.front(), '_') << d;
        const std::string title = qx::VideoDownloader::_safe(d, 0);
        EXPECT_FALSE(qx::filenames::isDeviceName(title)) << d << " -> " << title;
        EXPECT_FALSE(qx::filenames::isDeviceName(title + ".mp4")) << d;
    }
    for (const std::string& d : devices) EXPECT_TRUE(qx::filenames::isDeviceName(d)) << d;
    const std::string plain[] = {"CONSOLE", "COM10", "LPT", "COMA.txt", "CON_", "AUX1", "con-tent.txt",
                                 "COM\xC2\xB4", "NULL"};  // U+00B4 is no superscript digit
    for (const std::string& p : plain) EXPECT_FALSE(qx::filenames::isDeviceName(p)) << p;
}

TEST(DownloadNames, LongNamesAreCutAndKeepTheirExtension) {
    const std::string longName = std::string(300, 'x') + ".pdf";
    const std::string cut = DownloadManager::_safeName(longName, 0);
    EXPECT_EQ(cut.size(), static_cast<std::size_t>(DownloadManager::kNameLimit));
    EXPECT_EQ(cut.substr(cut.size() - 4), ".pdf");

    // A cut never splits a character made of two UTF-16 units.
    std::string emoji;
    for (int i = 0; i < 100; ++i) emoji += "\xF0\x9F\x98\x80";  // U+1F600
    const QString q = QString::fromStdString(qx::filenames::clean(emoji, 7, false));
    EXPECT_EQ(q.size(), 6);
    EXPECT_FALSE(q.back().isHighSurrogate());
}

TEST(DownloadNames, NumberedCandidates) {
    EXPECT_EQ(qx::filenames::numbered("report.pdf", 2), "report (2).pdf");
    EXPECT_EQ(qx::filenames::numbered(".env", 1), ".env (1)");
    EXPECT_EQ(qx::filenames::numbered("archive.tar.gz", 1), "archive.tar (1).gz");
    EXPECT_EQ(qx::filenames::numbered("README", 3), "README (3)");
}

// The search for a free name asks at most blockers + 1 numbered names: a rule
// that took them all still ends, with the last one (free by count).
TEST(DownloadNames, AFreeNameIsFoundWithinItsBound) {
    auto numbered = [](int n) { return "a (" + std::to_string(n) + ")"; };
    struct Case {
        std::set<std::string> taken;
        std::size_t blockers;
        const char* expected;
        int asks;
    };
    const Case cases[] = {
        {{}, 0, "a", 1},
        {{"a"}, 1, "a (1)", 2},
        {{"a", "a (1)", "a (2)"}, 3, "a (3)", 4},
        {{"a", "a (2)"}, 2, "a (1)", 2},
        {{"a", "a (1)", "a (2)"}, 2, "a (3)", 3},  // more taken than the blockers could take: ends anyway
    };
    for (const Case& c : cases) {
        int asks = 0;
        const std::string got = qx::filenames::firstFree("a", c.blockers, numbered, [&](const std::string& n) {
            ++asks;
            return c.taken.count(n) > 0;
        });
        EXPECT_EQ(got, c.expected);
        EXPECT_EQ(asks, c.asks) << c.expected;
    }
    int asks = 0;
    EXPECT_EQ(qx::filenames::firstFree("a", 1000, numbered, [&](const std::string&) { return ++asks > 0; }), "a (1001)");
    EXPECT_EQ(asks, 1001);
}

TEST(DownloadNames, TypesThatRunOrLoadAreRecognised) {
    for (const char* n : {"setup.exe", "SETUP.EXE", "x.msi", "run.bat", "a.ps1", "s.vbs", "l.lnk", "j.js", "a.b.dll",
                          "version.DLL", "home.url", "x.scf", "Desktop.INI", "desktop.ini", "a.library-ms", "k.sys",
                          "c.cpl", "h.hta", "w.wsf", "j.jar", "t.theme", "x.appinstaller", "autorun.inf",
                          // updates, images that mount, launchers, scripts, macro documents, archives Windows installs
                          "kb5031356.msu", "Win11.ISO", "disk.img", "d.vhd", "d.vhdx", "app.xbap", "start.jnlp",
                          "tool.py", "tool.pyw", "page.mht", "invoice.docm", "sheet.xlsm", "office.rdp", "drv.cab",
                          "x.sct", "x.shs", "help.chm", "old.hlp", "a.msh", "a.ws", "a.mdb"})
        EXPECT_TRUE(qx::filenames::runsOrLoads(n)) << n;
    for (const char* n : {"movie.mp4", "notes.txt", "exe", "archive.zip", "setup.apk", "dll", "my desktop.ini.txt",
                          "report.pdf"})
        EXPECT_FALSE(qx::filenames::runsOrLoads(n)) << n;
}

// Under the company and the product, whatever names Qt was given.
TEST(DownloadFolders, SupportFolderIsCompanyThenProduct) {
    const QString sep = QDir::separator();
    for (const char* org : {"", "Someone"}) {
        QCoreApplication::setOrganizationName(QString::fromLatin1(org));
        QCoreApplication::setApplicationName(QStringLiteral("Quorvex"));
        const QString support = QString::fromStdString(qx::appSupportFolder());
        EXPECT_TRUE(support.endsWith(sep + "Quorvex" + sep + "Quorvex")) << support.toStdString();
        EXPECT_FALSE(support.contains("Someone")) << support.toStdString();
        EXPECT_EQ(qx::DownloadFolders{}.withDefaults().appSupport, support.toStdString());
    }
    QCoreApplication::setOrganizationName(QString());
}

TEST(DownloadItem, ProgressAndSpeedSamples) {
    qx::DownloadItem i;
    EXPECT_EQ(i.progress(), 0);
    i.total = 200;
    i.received = 50;
    EXPECT_DOUBLE_EQ(i.progress(), 0.25);
    i.received = 400;
    EXPECT_DOUBLE_EQ(i.progress(), 1.0);

    qx::DownloadItem s;
    s.updateSpeed(10'000);  // first sample only records
    EXPECT_EQ(s.speed, 0);
    s.received = 1000;
    s.updateSpeed(10'300);  // under 400 ms: ignored
    EXPECT_EQ(s.speed, 0);
    s.updateSpeed(10'500);
    EXPECT_DOUBLE_EQ(s.speed, 2000);  // 1000 bytes in 0.5 s
    s.received = 2000;
    s.updateSpeed(11'000);            // instant 2000 again
    EXPECT_DOUBLE_EQ(s.speed, 2000);
    s.received = 2000;
    s.updateSpeed(11'500);            // instant 0: 0.6 * 2000
    EXPECT_DOUBLE_EQ(s.speed, 1200);
    EXPECT_EQ(qx::toString(qx::DlStatus::canceled), "DlStatus.canceled");
}

}  // namespace
