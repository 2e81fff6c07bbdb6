// The browser's pure rules: address, chips, popups, tab list, cookies, rows of
// the downloads page, page messages and data URLs.
#include "app/core/browser/AddressRule.h"
#include "app/core/browser/BrowserTab.h"
#include "app/core/browser/ChipLayout.h"
#include "app/core/browser/CookieExport.h"
#include "app/core/browser/DownloadGate.h"
#include "app/core/browser/DownloadsView.h"
#include "app/core/browser/ImageBytes.h"
#include "base/browser/MediaUrls.h"
#include "app/core/browser/PageMessages.h"
#include "app/core/browser/PageScripts.h"
#include "app/core/browser/PopupLimiter.h"
#include "app/core/config/Deployment.h"
#include "app/core/i18n/Translate.h"

#include <gtest/gtest.h>

namespace qx::browser {
namespace {

std::string search(const std::string& q) { return webSearchUrl(q, Deployment::current().browserHome); }

TEST(AddressRule, Table) {
    const std::string home = Deployment::current().browserHome;
    struct Case {
        std::string text;
        std::optional<std::string> url;
    } cases[] = {
        {"   ", std::nullopt},
        {"example.com", "https://example.com"},
        {"  example.com/a?b=1  ", "https://example.com/a?b=1"},
        {"http://x.test/p", "http://x.test/p"},
        {"https://x.test", "https://x.test"},
        {"hello", search("hello")},
        {"two words.com", search("two words.com")},
        // Only lower-case schemes are taken as typed; with a dot this becomes https:// + text.
        {"HTTP://Example.com", "https://HTTP://Example.com"},
        {"HTTPS://nodot", search("HTTPS://nodot")},
    };
    for (const auto& c : cases) EXPECT_EQ(addressRuleUrl(c.text), c.url) << c.text;
    EXPECT_EQ(search("a b&c/ü"), "https://www.google.com/search?q=a%20b%26c%2F%C3%BC");
    EXPECT_EQ(search("it's (ok)!*~"), "https://www.google.com/search?q=it's%20(ok)!*~");
    EXPECT_EQ(homeUrl("  https://start.test/  ", home), "https://start.test/");
    EXPECT_EQ(homeUrl("   ", home), home);
}

TEST(ChipLayout, WidthsScrollLabelAndClose) {
    struct Case {
        double width;
        int tabs;
        double chip;
        bool scrolls;
    } cases[] = {
        {800, 0, 210, false}, {800, 3, 210, false}, {800, 5, 152.8, false},
        {800, 15, 56, true},  {30, 2, 56, true},    {800, 13, 58.769, false},
    };
    for (const auto& c : cases) {
        const auto s = ChipStrip::layout(c.width, c.tabs);
        EXPECT_NEAR(s.chipWidth, c.chip, 0.001) << c.width << " " << c.tabs;
        EXPECT_EQ(s.scrolls, c.scrolls) << c.width << " " << c.tabs;
    }
    EXPECT_FALSE(ChipStrip::showsLabel(91.9));
    EXPECT_TRUE(ChipStrip::showsLabel(92));
    EXPECT_FALSE(ChipStrip::showsClose(109, false));
    EXPECT_TRUE(ChipStrip::showsClose(109, true));
    EXPECT_TRUE(ChipStrip::showsClose(110, false));
}

TEST(PopupLimiter, ThreeWithinFourSecondsAndTheTabLimit) {
    PopupLimiter p;
    EXPECT_TRUE(p.allow(1000, 1, 15));
    EXPECT_TRUE(p.allow(2000, 2, 15));
    EXPECT_TRUE(p.allow(3000, 3, 15));
    EXPECT_FALSE(p.allow(4999, 4, 15));  // a fourth within 4 s of the first
    EXPECT_FALSE(p.allow(5000, 4, 15));  // exactly 4 s after the first: still counted
    EXPECT_TRUE(p.allow(5001, 4, 15));   // more than 4 s after the first
    PopupLimiter full;
    EXPECT_FALSE(full.allow(0, 15, 15));
    EXPECT_EQ(full.recorded(), 0u);  // a refusal for the tab limit records nothing
}

std::vector<int> ids(const TabList& l) {
    std::vector<int> out;
    for (const auto& t : l.tabs()) out.push_back(t->id);
    return out;
}

TEST(TabList, InsertCloseAndReorderKeepTheRightSelection) {
    TabList l;
    for (int i = 0; i < 4; ++i) l.add(std::nullopt, std::nullopt);
    EXPECT_EQ(ids(l), (std::vector<int>{0, 1, 2, 3}));
    l.select(1);
    l.add(std::string("https://a.test"), std::nullopt);  // right after the selected one
    EXPECT_EQ(ids(l), (std::vector<int>{0, 1, 4, 2, 3}));
    EXPECT_EQ(l.current(), 2);
    // Closing a tab left of the selected one selects the tab that followed it.
    l.remove(0);
    EXPECT_EQ(ids(l), (std::vector<int>{1, 4, 2, 3}));
    EXPECT_EQ(l.selected()->id, 2);
    // Closing the last tab while it is selected clamps to the new last one.
    l.select(3);
    l.remove(3);
    EXPECT_EQ(l.selected()->id, 2);
    EXPECT_EQ(l.remove(99), nullptr);
    // Reorder keeps the same tab selected; invalid moves are ignored.
    l.select(0);  // tab 1
    EXPECT_TRUE(l.reorder(0, 2));
    EXPECT_EQ(ids(l), (std::vector<int>{4, 2, 1}));
    EXPECT_EQ(l.selected()->id, 1);
    EXPECT_FALSE(l.reorder(1, 1));
    EXPECT_FALSE(l.reorder(-1, 0));
    EXPECT_FALSE(l.reorder(0, 3));
    // Fifteen at most; ids are never reused.
    while (!l.full()) l.add(std::nullopt, std::nullopt);
    EXPECT_EQ(l.size(), 15);
    EXPECT_EQ(l.add(std::nullopt, std::nullopt), nullptr);
    EXPECT_EQ(l.nextTabId(), 17);
}

BrowserCookie cookie(std::optional<std::string> domain, std::string name, std::string value = "v") {
    BrowserCookie c;
    c.domain = std::move(domain);
    c.name = std::move(name);
    c.value = std::move(value);
    return c;
}

TEST(CookieExport, SiteAndHeaderMatching) {
    EXPECT_EQ(cookieSite("https://www.video.example.com/watch?v=1"), "example.com");
    EXPECT_EQ(cookieSite("http://intranet/x"), "intranet");
    EXPECT_EQ(cookieSite("about:blank"), "");
    EXPECT_EQ(cookieSite("not a url"), "");
    EXPECT_EQ(cookieSite("https://news.bbc.co.uk/"), "bbc.co.uk");  // never the public suffix itself
    EXPECT_EQ(cookieSite("http://127.0.0.1:8080/"), "127.0.0.1");

    const std::vector<BrowserCookie> list = {
        cookie("example.com", "host"),          cookie(".example.com", "dom"),
        cookie(".cdn.example.com", "sub"),      cookie("notexample.com", "other"),
        cookie(std::nullopt, "nodomain"),       cookie(".co.uk", "suffix"),
        cookie("evil.test", "evil"),            cookie("example.com", "bad", "a;b"),
    };
    EXPECT_EQ(cookieHeader(list, "example.com"), "host=v; dom=v; sub=v; nodomain=v");
    // A page without a host: every cookie that fits the header.
    EXPECT_EQ(cookieHeader(list, ""), "host=v; dom=v; sub=v; other=v; nodomain=v; suffix=v; evil=v");
    EXPECT_EQ(cookieHeader({cookie(".co.uk", "s"), cookie(".bbc.co.uk", "b")}, "bbc.co.uk"), "b=v");
    EXPECT_EQ(cookieHeader({}, "example.com"), "");
}

TEST(CookieExport, NetscapeFile) {
    auto a = cookie(".example.com", "sid", "abc");
    a.path = "/app";
    a.secure = true;
    a.expires = 1893456000.75;
    auto b = cookie(std::nullopt, "anon", "1");  // no domain: the page's host
    b.expires = -1;                               // session cookie
    auto c = cookie("", "empty", "2");
    auto d = cookie("x.test", "tab", "a\tb");  // cannot be written as a row
    EXPECT_EQ(netscapeCookieFile({a, b, c, d}, "www.example.com"),
              "# Netscape HTTP Cookie File\n"
              ".example.com\tTRUE\t/app\tTRUE\t1893456000\tsid\tabc\n"
              ".www.example.com\tTRUE\t/\tFALSE\t0\tanon\t1\n"
              ".www.example.com\tTRUE\t/\tFALSE\t0\tempty\t2\n");
    EXPECT_EQ(netscapeCookieFile({}, ""), "# Netscape HTTP Cookie File\n");
}

TEST(CookieExport, ReplyParsing) {
    const auto list = parseCookieReply(
        R"({"cookies":[{"name":"a","value":"1","domain":".x.test","path":"/","secure":true,"expires":12.5},)"
        R"(7,{"name":"b","value":"2","secure":"yes","expires":"soon"}]})");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_TRUE(list[0].secure);
    EXPECT_EQ(list[0].expires, 12.5);
    EXPECT_FALSE(list[1].secure);
    EXPECT_FALSE(list[1].expires.has_value());
    EXPECT_FALSE(list[1].domain.has_value());
    for (const char* bad : {"", "null", "[]", R"({"cookies":{}})", "{not json"})
        EXPECT_TRUE(parseCookieReply(bad).empty()) << bad;
}

DownloadItem item(DlStatus s, std::int64_t received, std::int64_t total, double speed) {
    DownloadItem it;
    it.status = s;
    it.received = received;
    it.total = total;
    it.speed = speed;
    return it;
}

TEST(DownloadsView, StatusLinesAndMarks) {
    const std::string dot = "  \xC2\xB7  ";
    const std::int64_t MB = 1024 * 1024;
    EXPECT_EQ(fileStatusLine(item(DlStatus::downloading, 10 * MB, 20 * MB, MB)),
              "10.0 MB / 20.0 MB" + dot + "10s " + std::string(tr("dl_left")));
    EXPECT_EQ(fileStatusLine(item(DlStatus::downloading, 10 * MB, 20 * MB, 60)), "10.0 MB / 20.0 MB" + dot + "60 B/s");
    EXPECT_EQ(fileStatusLine(item(DlStatus::downloading, 10 * MB, 0, 2048)), "10.0 MB" + dot + "2.0 KB/s");
    EXPECT_EQ(fileStatusLine(item(DlStatus::downloading, 10 * MB, 0, 0)), "10.0 MB");
    // All bytes in but not yet done: the speed, not a time left.
    EXPECT_EQ(fileStatusLine(item(DlStatus::downloading, 20 * MB, 20 * MB, MB)), "20.0 MB / 20.0 MB" + dot + "1.0 MB/s");
    // 1.5 s left rounds up to 2 s.
    EXPECT_EQ(fileStatusLine(item(DlStatus::downloading, MB / 2, 2 * MB, MB)),
              "512 KB / 2.0 MB" + dot + "2s " + std::string(tr("dl_left")));
    EXPECT_EQ(fileStatusLine(item(DlStatus::done, 5 * MB, 5 * MB, 0)), "5.0 MB" + dot + std::string(tr("dl_done")));
    EXPECT_EQ(fileStatusLine(item(DlStatus::canceled, 1, 2, 0)), std::string(tr("dl_canceled")));
    EXPECT_EQ(fileStatusLine(item(DlStatus::error, 1, 2, 0)), std::string(tr("dl_error")));

    EXPECT_EQ(iconFor("Movie.MKV"), FileMark::film);
    EXPECT_EQ(iconFor("setup.apk"), FileMark::androidPackage);
    EXPECT_EQ(iconFor("notes.txt"), FileMark::plain);
    EXPECT_EQ(iconFor("a.JPEG"), FileMark::image);
    EXPECT_EQ(iconFor("song.flac"), FileMark::audio);
    EXPECT_EQ(iconFor("x.tar.gz"), FileMark::archive);
    EXPECT_EQ(iconFor("doc.pdf"), FileMark::pdf);
    EXPECT_EQ(iconFor("mp4"), FileMark::plain);
    EXPECT_EQ(videoMarkFor(VdStatus::preparing), VideoMark::inProgress);
    EXPECT_EQ(videoMarkFor(VdStatus::error), VideoMark::error);
    EXPECT_TRUE(videoShowsBar(VdStatus::downloading));
    EXPECT_FALSE(videoShowsBar(VdStatus::done));
}

TEST(PageMessages, MediaAndStreamMessages) {
    EXPECT_EQ(mediaFromConsole("QXVID   https://cdn.test/a.m3u8  "), "https://cdn.test/a.m3u8");
    EXPECT_EQ(mediaFromConsole("QXVID ftp://cdn.test/a.mp4"), std::nullopt);
    EXPECT_EQ(mediaFromConsole("QXVID /rel/a.mp4"), std::nullopt);
    EXPECT_EQ(mediaFromConsole("QXVID httpfoo"), std::nullopt);
    EXPECT_EQ(mediaFromConsole("qxvid https://x.test/a.mp4"), std::nullopt);
    EXPECT_EQ(mediaFromConsole("QXADBLK https://ads.test/"), std::nullopt);
    EXPECT_TRUE(isAcceptedMediaUrl("HTTPS://cdn.test/a.mp4"));
    EXPECT_FALSE(isAcceptedMediaUrl("file:///etc/passwd"));
    EXPECT_FALSE(isAcceptedMediaUrl("https://cdn.test/a\n.mp4"));
    EXPECT_TRUE(isAcceptedMediaUrl("https://cdn.test/" + std::string(kMaxUrlBytes - 17, 'a')));
    EXPECT_FALSE(isAcceptedMediaUrl("https://cdn.test/" + std::string(kMaxUrlBytes, 'a')));

    EXPECT_EQ(qxvideoUrl(R"(["https://x.test/v.mp4",2])"), "https://x.test/v.mp4");
    EXPECT_EQ(qxvideoUrl(R"([5])"), std::nullopt);
    EXPECT_EQ(qxvideoUrl("[]"), std::nullopt);

    auto chunk = parseQxdl(R"([{"id":3,"b64":"aGk="}])");
    ASSERT_TRUE(chunk);
    EXPECT_EQ(chunk->kind, QxdlMessage::Kind::chunk);
    EXPECT_EQ(chunk->bytes, QByteArray("hi"));
    EXPECT_EQ(parseQxdl(R"([{"id":3.9,"done":true}])")->kind, QxdlMessage::Kind::done);
    EXPECT_EQ(parseQxdl(R"([{"id":3,"done":"true"}])")->kind, QxdlMessage::Kind::ignored);
    auto err = parseQxdl(R"([{"id":3,"err":{"code":1}}])");
    EXPECT_EQ(err->kind, QxdlMessage::Kind::failed);
    EXPECT_EQ(err->note, R"({"code":1})");
    EXPECT_EQ(parseQxdl(R"([{"id":3,"dbg":1,"done":true}])")->kind, QxdlMessage::Kind::ignored);
    EXPECT_FALSE(parseQxdl(R"([{"b64":"aGk="}])"));      // no id
    EXPECT_FALSE(parseQxdl(R"([{"id":1,"b64":"*"}])"));   // bad base64
    EXPECT_FALSE(parseQxdl("[]"));                        // no argument: an empty map, no id
}

// Whatever a page passes to the handlers, nothing recurses over it without a
// bound: values nested far beyond the limit are refused, never copied or printed.
TEST(PageMessages, DeeplyNestedArgumentsAreRefused) {
    auto deep = [](std::size_t n, const char* open, const char* close) {
        std::string s;
        for (std::size_t i = 0; i < n; ++i) s += open;
        s += "1";
        for (std::size_t i = 0; i < n; ++i) s += close;
        return s;
    };
    const std::size_t n = 300'000;
    const std::string arrays = deep(n, "[", "]");
    const std::string maps = deep(n, "{\"a\":", "}");
    for (const std::string& args : {"[" + arrays + "]", "[" + maps + "]", arrays}) {
        EXPECT_EQ(qxvideoUrl(args), std::nullopt);
        EXPECT_FALSE(parseQxdl(args));
    }
    for (const std::string member : {"err", "dbg", "b64", "done", "id"}) {
        EXPECT_FALSE(parseQxdl("[{\"id\":1,\"" + member + "\":" + arrays + "}]")) << member;
        EXPECT_FALSE(parseQxdl("[{\"id\":1,\"" + member + "\":" + maps + "}]")) << member;
    }
    // Within the limit a value is read as before; a long note is cut.
    EXPECT_EQ(parseQxdl("[{\"id\":1,\"err\":" + deep(20, "[", "]") + "}]")->note, deep(20, "[", "]"));
    const auto longNote = parseQxdl("[{\"id\":1,\"err\":\"" + std::string(100'000, 'x') + "\"}]");
    EXPECT_EQ(longNote->note.size(), kMaxNoteBytes);
}

// A page's first download starts; what follows within the quiet time, and any
// type that runs or is loaded, waits for a yes; a tab asks one question at a
// time and is refused for a while after a no.
TEST(DownloadGate, WhatAPageMayStartByItself) {
    using D = DownloadGate::Decision;
    const std::int64_t q = DownloadGate::kQuietMs;
    DownloadGate g;
    struct Step {
        int tab;
        const char* name;
        std::int64_t at;
        D want;
        std::optional<bool> answer;  // given right after an ask
    } steps[] = {
        {1, "report.pdf", 0, D::start, {}},
        {1, "more.pdf", 500, D::ask, false},          // the person says no
        {1, "again.pdf", 600, D::refuse, {}},         // within the quiet time after a no
        {1, "again.pdf", 600 + q - 1, D::refuse, {}}, // a page that keeps asking stays refused
        {2, "other.pdf", 700, D::start, {}},          // every tab on its own
        {1, "late.pdf", 600 + 3 * q, D::start, {}},   // quiet long enough
        {1, "version.dll", 600 + 5 * q, D::ask, true},
        {1, "next.pdf", 600 + 5 * q + 100, D::ask, {}},  // within the quiet time of the last: asked
        {1, "meanwhile.pdf", 600 + 5 * q + 200, D::refuse, {}},  // one question at a time
    };
    for (const auto& st : steps) {
        EXPECT_EQ(g.decide(st.tab, st.name, st.at), st.want) << st.name << " at " << st.at;
        if (st.answer) g.answered(st.tab, *st.answer, st.at);
    }
    for (const char* first : {"desktop.ini", "DESKTOP.INI", "a.lnk", "setup.exe", "x.url", "s.ps1", "lib.ocx"}) {
        DownloadGate fresh;
        EXPECT_EQ(fresh.decide(7, first, 0), D::ask) << first;  // even the first
    }
}

// A person who keeps saying yes is not asked without end: a tab gets at most
// three questions within the quiet time, whatever the answers.
TEST(DownloadGate, QuestionsAreLimitedEvenWhenAnsweredYes) {
    using D = DownloadGate::Decision;
    const std::int64_t q = DownloadGate::kQuietMs;
    DownloadGate g;
    EXPECT_EQ(g.decide(1, "a.pdf", 0), D::start);
    std::int64_t at = 10;
    for (std::size_t i = 0; i < DownloadGate::kMaxQuestions; ++i, at += 10) {
        ASSERT_EQ(g.decide(1, "again.pdf", at), D::ask) << i;
        g.answered(1, true, at);
    }
    int refused = 0;
    for (int i = 0; i < 200; ++i, at += 10) refused += g.decide(1, "again.pdf", at) == D::refuse;
    EXPECT_EQ(refused, 200);
    EXPECT_EQ(g.decide(2, "setup.msu", at), D::ask);  // another tab has its own
    // Once the first question is older than the quiet time, one more may come.
    EXPECT_EQ(g.decide(1, "later.pdf", 10 + q), D::ask);
}

TEST(ImageBytes, DataUrls) {
    EXPECT_EQ(dataUrlBytes("data:image/png;base64,aGk="), QByteArray("hi"));
    EXPECT_EQ(dataUrlBytes("data:text/plain,%E2%9C%93%20ok"), QByteArray("\xE2\x9C\x93 ok"));
    EXPECT_EQ(dataUrlBytes("data:image/png;base64"), std::nullopt);
}

TEST(PageScripts, BlockPatternsAndEmbeddedList) {
    EXPECT_EQ(devToolsBlockPatterns({"ads.", "", "/track"}), (std::vector<std::string>{"*ads.*", "*/track*"}));
    const std::string js = adBlockJs({"a\"b", "\xE2\x80\xA8"});
    EXPECT_NE(js.find(R"(["a\"b","\u2028"])"), std::string::npos);  // a JSON array literal, line separators escaped
}

}  // namespace
}  // namespace qx::browser
