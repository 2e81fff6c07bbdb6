// The page scripts and the web view component in real Qt WebEngine on loopback
// pages: the blocking script, the media sniffer (a cross-origin frame included),
// storage clearing, the native blocking layers and media record, cookies, the
// in-page fetches, downloads, refused popups and permissions; and the video
// hand-off from a real page to the real video downloader with the fake tools.
#include "app/core/browser/BrowserScreenState.h"
#include "app/core/browser/CookieFiles.h"
#include "app/core/browser/PageScripts.h"
#include "app/core/i18n/Translate.h"
#include "platform/qt/LazyWebView.h"
#include "tests/core/download/VideoTestRig.h"

#include <nlohmann/json.hpp>

#include <QWidget>

#include <unistd.h>

#include <gtest/gtest.h>

namespace qx::browser {
namespace {

using test::spinUntil;
using test::waitTask;

// QX_TEST_BIN_DIR must name the directory that holds data/. When it is unset, qgetenv gives an
// empty value and the path turns into "/data/qx_webengine.so".
std::string enginePath() { return qgetenv("QX_TEST_BIN_DIR").toStdString() + "/data/qx_webengine.so"; }

// Built on the first call and deliberately not deleted, so the fixture's tests and the video
// hand-off share one engine. Its first use is also what LazyLoading measures, so nothing may call
// this at static initialisation.
LazyWebView& engine() {
    static LazyWebView* web = [] {
        // Chromium refuses to start as root with its sandbox on, as in many containers. The
        // variable is read when the engine starts, so it has to be set before the first session.
        if (geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        return new LazyWebView(Clock::instance(), enginePath());
    }();
    return *web;
}

sim::FixtureReply html(std::string body) { return sim::FixtureReply::text(200, std::move(body), "text/html"); }

// One view on a loopback page, shown offscreen, with everything it reported.
struct Page {
    std::unique_ptr<WebViewController> c;
    std::vector<std::string> console;
    // Each entry is the handler's whole argument list as JSON text, so one reported address looks
    // like ["http..."] and not like the bare address.
    std::vector<std::string> videoCalls;
    std::vector<CreateWindowRequest> popups;
    std::vector<DownloadStartRequest> downloads;
    std::vector<PermissionRequest> permissions;
    // Counts finished loads, the initial page included: a test that navigates again waits for 2,
    // not 1.
    int stops = 0;
    bool created = false;
    std::unique_ptr<QWidget> host = std::make_unique<QWidget>();

    // Read when a popup asks, not when the view is built, so a test can switch it after
    // construction.
    bool acceptPopups = false;
    static Task<bool> answer(bool v) { co_return v; }
    static Task<PermissionAnswer> deny(PermissionRequest) { co_return PermissionAnswer::deny; }

    // The callbacks capture this, so a Page must stay where it was built. The constructor pumps
    // events until the view exists and the first load has ended. It uses EXPECT because ASSERT
    // cannot return from a constructor; after a timeout the test therefore still goes on.
    Page(WebViewSession& s, std::vector<UserScript> scripts, const std::string& url) {
        WebViewSpec spec;
        spec.settings = {true, true, true, true};
        spec.userScripts = std::move(scripts);
        spec.initialUrl = url;
        spec.events.onCreated = [this](WebViewController& v) {
            created = true;
            v.addJavascriptHandler("qxvideo", [this](std::string a) { videoCalls.push_back(a); });
        };
        spec.events.onConsoleMessage = [this](const ConsoleMessage& m) { console.push_back(m.message); };
        spec.events.onLoadStop = [this](std::optional<std::string>) { ++stops; };
        // The request is stored before the answer is given, so refused popups can be inspected
        // too.
        spec.events.onCreateWindow = [this](CreateWindowRequest r) {
            popups.push_back(r);
            return answer(acceptPopups);
        };
        spec.events.onDownloadStart = [this](DownloadStartRequest r) { downloads.push_back(r); };
        spec.events.onPermissionRequest = [this](PermissionRequest r) {
            permissions.push_back(r);
            return deny(r);
        };
        c = s.createView(std::move(spec));
        host->resize(800, 600);
        c->widget()->setParent(host.get());
        c->widget()->setGeometry(0, 0, 800, 600);
        host->show();
        EXPECT_TRUE(spinUntil([this] { return created && stops > 0; }, 15000));
    }
    // The view has to go first. Members die in reverse order, so without this the host widget and
    // the vectors the callbacks write to would be gone before the view.
    ~Page() { c.reset(); }

    std::string eval(const std::string& js) { return waitTask(c->evaluateJavascript(js)).value_or("<none>"); }
    // The text is a function body, so it may use await and return. Parsing runs without
    // exceptions: malformed JSON becomes a discarded value that fails the comparison. The fallback
    // carries its own quotes so that it parses as a string.
    nlohmann::json async(const std::string& body) {
        auto r = waitTask(catching(c->callAsyncJavaScript(body, "{}")));
        return nlohmann::json::parse(r.value_or("\"<none>\""), nullptr, false);
    }
    // Turns a thrown script error into a JSON string starting with "error: ", so async() can parse
    // it like any other reply and the message reaches the failed assertion.
    static Task<std::string> catching(Task<std::string> t) {
        try {
            std::string v = co_await t;
            co_return v;
        } catch (const std::exception& e) {
            co_return nlohmann::json("error: " + std::string(e.what())).dump();
        }
    }
    // Compares whole lines, so the caller must give the prefix and the absolute address exactly.
    // Events are pumped while waiting, because console lines arrive through callbacks.
    bool sawConsole(const std::string& line, int maxMs = 5000) {
        return spinUntil([&] { return std::find(console.begin(), console.end(), line) != console.end(); }, maxMs);
    }
    int consoleCount(const std::string& line) const {
        return static_cast<int>(std::count(console.begin(), console.end(), line));
    }
};

// An empty list leaves the blocking script out altogether and injects only the sniffer. With a
// list, the blocking script is injected first.
std::vector<UserScript> scripts(const std::vector<std::string>& blockList) {
    std::vector<UserScript> out;
    if (!blockList.empty()) out.push_back(UserScript{adBlockJs(blockList)});
    out.push_back(UserScript{snifferJs()});
    return out;
}

// Linux lists each mapped library in /proc/self/maps, so this sees the engine however it was
// loaded. If the file cannot be opened the answer is false.
bool engineMapped() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libQt6WebEngineCore");
}

// Has to run before any other test in the process that opens a session, because the first check
// fails once the library is mapped. Its place at the top of the file gives that order; shuffling
// the tests would break it.
TEST(LazyLoading, NothingOfTheEngineIsMappedBeforeTheFirstSession) {
    EXPECT_FALSE(engineMapped());
    // A separate instance with a bad path shows the failure case without touching the shared
    // engine: available() says so quietly, openSession() throws.
    LazyWebView missing(Clock::instance(), "/nonexistent/qx_webengine.so");
    EXPECT_FALSE(missing.available());
    EXPECT_THROW(missing.openSession(), std::runtime_error);
    auto s = engine().openSession();
    EXPECT_TRUE(engine().loaded());
    EXPECT_TRUE(engineMapped());
}

// One server and one session serve the whole suite, so the request log and the routes carry over
// from test to test. A test that asserts a request was not made clears the log first or uses a
// path of its own.
class WebEngineTest : public ::testing::Test {
protected:
    static sim::HttpFixture* server;
    static std::unique_ptr<WebViewSession> session;

    static void SetUpTestSuite() {
        server = new sim::HttpFixture;
        ASSERT_TRUE(server->start());
        // The port is known only after start(), and the outer page needs it to address its frame.
        const std::string port = std::to_string(server->port());
        server->route("/page.html", [](const sim::FixtureRequest&) {
            return html("<!doctype html><title>Page</title><link rel='icon' href='/i.png'><p>hi</p>");
        });
        server->route("/ok.txt", [](const sim::FixtureRequest&) { return sim::FixtureReply::text(200, "ok"); });
        server->route("/list/play.m3u8", [](const sim::FixtureRequest&) {
            return sim::FixtureReply::text(200, "#EXTM3U\n", "application/vnd.apple.mpegurl");
        });
        server->route("/framed.html", [port](const sim::FixtureRequest&) {
            return html("<!doctype html><title>Outer</title><iframe src='http://localhost:" + port +
                        "/frame.html'></iframe>");
        });
        // Registered for the localhost host only. The relative address resolves to /clip.mp4
        // there, which has no route: the sniffer needs the request, not a good reply, so the
        // rejection is swallowed.
        server->route("localhost", "/frame.html", [](const sim::FixtureRequest&) {
            return html("<!doctype html><script>fetch('clip.mp4').catch(function(){});</script>");
        });
        // One element for each native outcome: an image for the block list, one for the DevTools
        // pattern, and a video that must be recorded. preload='auto' makes the video load without
        // being played.
        server->route("/media.html", [](const sim::FixtureRequest&) {
            return html("<!doctype html><img src='/blocked-img.png'><img src='/x/track.gif'>"
                        "<video src='/v/clip.mp4' preload='auto'></video>");
        });
        server->route("/refused.html", [](const sim::FixtureRequest&) { return html("<!doctype html><title>No</title>"); });
        server->route("/cookie.html", [](const sim::FixtureRequest&) {
            auto r = html("<!doctype html><title>Cookie</title>");
            r.headers.push_back({"Set-Cookie", "sid=abc; Path=/"});
            return r;
        });
        // Answers 404 unless the cookie from /cookie.html comes along, so a full body proves that
        // the fetch sent credentials. The bytes follow i * 7 % 256, which lets a test compute the
        // expected value at any index.
        server->route("/bin", [](const sim::FixtureRequest& q) {
            if (q.header("cookie").find("sid=abc") == std::string::npos) return sim::FixtureReply::text(404, "no");
            std::string body(100000, '\0');
            for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7 % 256);
            return sim::FixtureReply::bytes(body);
        });
        server->route("/dl/report.pdf", [](const sim::FixtureRequest&) {
            // The attachment header makes the engine treat the reply as a download instead of
            // showing the PDF, and it supplies the suggested name.
            auto r = sim::FixtureReply::bytes("%PDF-1.4 fake", "application/pdf");
            r.headers.push_back({"Content-Disposition", "attachment; filename=\"report.pdf\""});
            return r;
        });
        session = engine().openSession();
    }
    static void TearDownTestSuite() {
        // The session closes while the server still exists, so nothing in it outlives the server
        // it talks to.
        session.reset();
        delete server;
        server = nullptr;
    }
    std::string url(const std::string& path) const { return server->base() + path; }
};

sim::HttpFixture* WebEngineTest::server = nullptr;
std::unique_ptr<WebViewSession> WebEngineTest::session;

TEST_F(WebEngineTest, BlockingScriptRejectsFetchAbortsXhrAndRefusesBeacons) {
    // The empty entry is there on purpose: as a plain substring it would match every address and
    // block /ok.txt as well.
    Page p(*session, scripts({"blocked-thing", ""}), url("/page.html"));
    // Cleared after the page has loaded, so the log holds only what the script below sends.
    server->clearLog();
    const auto r = p.async(R"JS(var r={};
try{await fetch(new Request('/blocked-thing/a'));r.req='sent';}catch(e){r.req=e.name+':'+e.message;}
try{await fetch('/blocked-thing/b');r.str='sent';}catch(e){r.str=e.message;}
var x=new XMLHttpRequest();x.open('GET','/blocked-thing/c');x.send();r.xhr=x.readyState;
var y=new XMLHttpRequest();y.open('GET','/ok.txt');
await new Promise(function(res){y.onload=res;y.onerror=res;y.send();});r.ok=y.status;
r.beacon=navigator.sendBeacon('/blocked-thing/d','x');
r.globals=Object.keys(window).filter(function(k){return k.indexOf('qx')===0;}).length;
return r;)JS");
    // The defaults in these checks differ from the expected values, so a key missing from the
    // reply fails instead of passing. A script error arrives as a string, on which value() throws.
    EXPECT_EQ(r.value("req", ""), "TypeError:blocked");
    EXPECT_EQ(r.value("str", ""), "blocked");
    EXPECT_EQ(r.value("xhr", -1), 1);  // still only opened: never sent
    EXPECT_EQ(r.value("ok", 0), 200);  // the empty entry blocks nothing
    EXPECT_EQ(r.value("beacon", true), false);
    // Object.keys lists the enumerable properties of window, so the injected scripts must leave no
    // visible name starting with qx.
    EXPECT_EQ(r.value("globals", -1), 0);
    // What the page sees could be faked by a late rejection; the server's log shows that no
    // blocked request went out.
    for (const auto& q : server->requests()) EXPECT_EQ(q.path.find("/blocked-thing"), std::string::npos) << q.path;
    EXPECT_TRUE(p.sawConsole("QXADBLK " + url("/blocked-thing/a")));
}

TEST_F(WebEngineTest, SnifferReportsARelativePlaylistOnceAsAbsoluteAndSkipsScripts) {
    Page p(*session, scripts({}), url("/page.html"));
    // Three fetches of one playlist test the single report. The next address contains .m3u8 but
    // also .js in its query, and the video's blob: address ends in .mp4: neither may be reported.
    p.async(R"JS(for(var i=0;i<3;i++){await fetch('list/play.m3u8');}
await fetch('/list/play.m3u8?lib=x.js').catch(function(){});
var v=document.createElement('video');v.src='blob:'+location.origin+'/abc.mp4';document.body.appendChild(v);
console.log('DONE');return 1;)JS");
    // The marker is logged last, so the reports for the fetches before it should be in by the time
    // of the counts.
    ASSERT_TRUE(p.sawConsole("DONE"));
    const std::string abs = url("/list/play.m3u8");
    EXPECT_EQ(p.consoleCount("QXVID " + abs), 1);
    // The same report also comes through the page handler, again once, as a one-element argument
    // list.
    EXPECT_EQ(std::count(p.videoCalls.begin(), p.videoCalls.end(), nlohmann::json::array({abs}).dump()), 1);
    for (const auto& line : p.console) {
        EXPECT_EQ(line.find(".js"), std::string::npos) << line;
        EXPECT_EQ(line.find("blob:"), std::string::npos) << line;
    }
}

TEST_F(WebEngineTest, ACrossOriginFrameReportsThroughTheConsoleOnly) {
    Page p(*session, scripts({}), url("/framed.html"));
    const std::string clip = "http://localhost:" + std::to_string(server->port()) + "/clip.mp4";
    EXPECT_TRUE(p.sawConsole("QXVID " + clip, 8000));
    // The handler may still be called for the outer page, so only calls that mention the frame's
    // host count as failures.
    for (const auto& call : p.videoCalls) EXPECT_EQ(call.find("localhost"), std::string::npos) << call;
}

TEST_F(WebEngineTest, StorageClearingEmptiesTheOriginsStorage) {
    Page p(*session, scripts({}), url("/page.html"));
    // One item in each storage gives the sum 2 below. The database is closed again because an open
    // connection would hold up its deletion, and onerror also resolves so that the script cannot
    // hang.
    p.async(R"JS(localStorage.setItem('a','1');sessionStorage.setItem('b','2');
await new Promise(function(res){var q=indexedDB.open('qxtest');q.onsuccess=function(){q.result.close();res();};q.onerror=res;});
return 1;)JS");
    EXPECT_EQ(p.eval("localStorage.length+sessionStorage.length"), "2");
    EXPECT_EQ(p.eval(storageClearJs()), "null");  // returns nothing
    EXPECT_EQ(p.eval("localStorage.length+sessionStorage.length"), "0");
    // Deleting a database finishes some time after the script has returned, so the list is polled,
    // unlike the two storages, which are empty at once.
    EXPECT_TRUE(spinUntil(
        [&] { return p.async("return (await indexedDB.databases()).length;") == nlohmann::json(0); }, 5000));
    // The page links its icon as /i.png; the script must return the absolute address, quoted here
    // because eval() gives JSON.
    EXPECT_EQ(p.eval(faviconJs()), "\"" + url("/i.png") + "\"");
    EXPECT_EQ(p.eval(selectionClearJs()), "null");
}

TEST_F(WebEngineTest, NativeLayersBlockElementLoadsAndRecordMedia) {
    server->clearLog();
    // No user scripts are injected, so any blocking or recording seen here is the work of the
    // native layers. The harmless first page gives time to set them up before the media page
    // loads.
    Page p(*session, {}, url("/ok.txt"));
    waitTask(test::finishVoid(p.c->setAdblockUrls({"", "blocked-img"})));
    waitTask(p.c->callDevToolsProtocolMethod("Network.setBlockedURLs", R"({"urls":["*/track*","**"]})"));
    waitTask(test::finishVoid(p.c->loadUrl(url("/media.html"))));
    // The first stop belongs to /ok.txt, the second to the media page.
    ASSERT_TRUE(spinUntil([&] { return p.stops >= 2; }, 10000));
    // The record may fill a little after the load has ended, so it is polled until it has an
    // entry.
    ASSERT_TRUE(spinUntil([&] { return !waitTask(p.c->getSniffedVideos()).value_or(std::vector<std::string>{}).empty(); }, 5000));
    // Exactly one entry: the images on the page are not media and must not appear.
    EXPECT_EQ(waitTask(p.c->getSniffedVideos()).value_or(std::vector<std::string>{}), std::vector<std::string>{url("/v/clip.mp4")});
    EXPECT_TRUE(server->requestsTo("/blocked-img.png").empty());
    EXPECT_TRUE(server->requestsTo("/x/track.gif").empty());
    EXPECT_FALSE(server->requestsTo("/media.html").empty());  // "**" was not taken as a pattern
}

TEST_F(WebEngineTest, CookiesAndInPageFetchesWithCredentials) {
    Page p(*session, scripts({}), url("/cookie.html"));
    nlohmann::json reply;
    // A cookie can reach the store after the load has stopped. A reply without a "cookies" key
    // counts as empty, so polling goes on.
    spinUntil([&] {
        reply = nlohmann::json::parse(waitTask(p.c->callDevToolsProtocolMethod("Network.getAllCookies", "{}")).value_or(""));
        return !reply["cookies"].empty();
    }, 5000);
    bool found = false;
    for (const auto& c : reply["cookies"])
        if (c["name"] == "sid") {
            found = true;
            EXPECT_EQ(c["value"], "abc");
            // The header had no Domain attribute, so this is a host-only cookie and the domain has
            // no leading dot.
            EXPECT_EQ(c["domain"], "127.0.0.1");
            // The protocol reports -1 for a session cookie, one set without an expiry.
            EXPECT_EQ(c["expires"], -1.0);
        }
    EXPECT_TRUE(found);
    // 404 without credentials, 200 with them: the second body, in 32 KiB slices.
    const std::string args = pageFetchArgs(url("/bin"), 100000, kPageBytesCap);
    // The limit equals the body's size, 100000, and the body is still accepted, so the limit is
    // inclusive. A failed call becomes JSON null and stops the test at the next line.
    const auto b64 = nlohmann::json::parse(waitTask(p.c->callAsyncJavaScript(wvB64Body(), args)).value_or("null"));
    ASSERT_TRUE(b64.is_string());
    const QByteArray body = QByteArray::fromBase64(QByteArray::fromStdString(b64.get<std::string>()));
    ASSERT_EQ(body.size(), 100000);
    // Checks both ends and both sides of the first slice boundary. The expected bytes are 0, 249,
    // 0 and 89; for instance 32767 * 7 leaves 249 modulo 256. The size check above catches a lost
    // or repeated slice.
    for (int i : {0, 32767, 32768, 99999}) EXPECT_EQ(static_cast<unsigned char>(body[i]), (i * 7) % 256);
    // A body above the cap the fetcher gives is refused inside the page, before it is held.
    const std::string under = pageFetchArgs(url("/bin"), 99999, kPageBytesCap);
    EXPECT_EQ(waitTask(p.c->callAsyncJavaScript(wvB64Body(), under)).value_or(""), "null");
    EXPECT_EQ(waitTask(p.c->callAsyncJavaScript(wvTextBody(), under)).value_or(""), "null");
    // A limit of 0 refuses the body too; it does not mean unlimited.
    EXPECT_EQ(waitTask(p.c->callAsyncJavaScript(wvB64Body(), pageFetchArgs(url("/bin"), 0, kPageBytesCap))).value_or(""), "null");
    EXPECT_TRUE(nlohmann::json::parse(waitTask(p.c->callAsyncJavaScript(wvTextBody(), args)).value_or("null")).is_string());
    // An address without a route gives null, so the text of an error reply is not mistaken for
    // content.
    const std::string missing = pageFetchArgs(url("/nothing"), kPageTextCap, kPageTextCap);
    EXPECT_EQ(waitTask(p.c->callAsyncJavaScript(wvTextBody(), missing)).value_or(""), "null");
    EXPECT_NE(waitTask(p.c->userAgent()).value_or("").find("Mozilla/5.0"), std::string::npos);
}

TEST_F(WebEngineTest, DownloadsComeToTheHandlerAndPopupsAndPermissionsAreRefused) {
    Page p(*session, scripts({}), url("/page.html"));
    // The navigation turns into a download, so the page stays in place and the steps below still
    // run in it.
    p.eval("location.href='/dl/report.pdf'");
    ASSERT_TRUE(spinUntil([&] { return !p.downloads.empty(); }, 8000));
    EXPECT_EQ(p.downloads[0].url, url("/dl/report.pdf"));
    EXPECT_EQ(p.downloads[0].suggestedFilename, "report.pdf");

    // The script gets a window object even though the popup is refused: the refusal is not visible
    // as null. String() makes the result a JSON string, hence the inner quotes.
    EXPECT_EQ(p.eval("String(window.open('/ok.txt') === null)"), "\"false\"");
    ASSERT_TRUE(spinUntil([&] { return !p.popups.empty(); }, 5000));
    // The call came from injected script and not from a click, which the request must tell the
    // handler.
    EXPECT_EQ(p.popups[0].userGesture, false);
    EXPECT_EQ(p.popups[0].url, url("/ok.txt"));

    EXPECT_EQ(p.async("return await Notification.requestPermission();"), "denied");
    // One request reached the handler, so the "denied" above came from its answer and not from the
    // engine deciding alone.
    ASSERT_EQ(p.permissions.size(), 1u);
    EXPECT_EQ(p.permissions[0].resources, std::vector<std::string>{"notifications"});
}

// A popup refused at once is never opened: nothing of it reaches the network.
TEST_F(WebEngineTest, ARefusedPopupLoadsNothing) {
    Page p(*session, scripts({}), url("/page.html"));
    p.eval("window.open('/refused.html')");
    ASSERT_TRUE(spinUntil([&] { return p.popups.size() == 1; }, 5000));
    // Absence cannot be waited for, so a condition that is never true keeps events running for the
    // full time.
    spinUntil([] { return false; }, 1500);  // time enough for any request it could make
    // No other test asks for this path, so the log needs no clearing.
    EXPECT_TRUE(server->requestsTo("/refused.html").empty());
}

TEST_F(WebEngineTest, AHandledPopupIsShownByTheViewMadeForItsWindow) {
    Page opener(*session, scripts({}), url("/page.html"));
    opener.acceptPopups = true;
    opener.eval("window.open('/cookie.html')");
    ASSERT_TRUE(spinUntil([&] { return !opener.popups.empty(); }, 5000));
    WebViewSpec spec;
    // The window id ties the new view to the popup waiting for it. No initial address is given:
    // the view has to show what the opener asked for.
    spec.windowId = opener.popups[0].windowId;
    std::vector<std::string> starts, stops;
    spec.events.onLoadStart = [&](std::optional<std::string> u) { starts.push_back(u.value_or("")); };
    spec.events.onLoadStop = [&](std::optional<std::string> u) { stops.push_back(u.value_or("")); };
    auto popup = session->createView(std::move(spec));
    QWidget host;
    popup->widget()->setParent(&host);
    host.resize(600, 400);
    popup->widget()->resize(600, 400);
    host.show();
    ASSERT_TRUE(spinUntil([&] { return !stops.empty(); }, 8000));
    // The first load reported must already be the popup's page, with no blank page before it.
    EXPECT_EQ(starts.front(), url("/cookie.html"));
    EXPECT_EQ(stops.back(), url("/cookie.html"));
    EXPECT_EQ(waitTask(popup->evaluateJavascript("document.title")).value_or(""), "\"Cookie\"");
}

// ---- the hand-off from a real page to the real downloader ----

struct QuietSurface final : BrowserSurface {
    // Kept in order of arrival, since the hand-off test checks the first message.
    std::vector<std::string> snacks;
    void redraw() override {}
    void addressChanged() override {}
    void focusAddress(bool) override {}
    void unfocusAddress() override {}
    void snack(const std::string& t, std::int64_t, const std::string&, std::function<void()>) override {
        snacks.push_back(t);
    }
    void downloadToast(const std::string&, const std::string&, const std::string&, std::function<void()>) override {}
    void showHitMenu(const HitMenu&, std::function<void()>) override {}
    void removePage() override {}
    void releaseView(WebViewController&) override {}
    // The one callback that must not be dropped: it is handed to the clock in place of a real
    // frame, as this surface draws nothing.
    void afterNextFrame(std::function<void()> fn) override { Clock::instance().post(std::move(fn)); }
};

// Drives the whole path: the page plays a video and sets a cookie, the browser state collects
// address, cookies and agent, and the downloader passes them to the fake ffmpeg, whose recorded
// arguments are then checked.
TEST(VideoHandOff, APagesVideoReachesTheDownloaderWithItsCookiesAgentAndMedia) {
    test::VideoRig rig;
    ASSERT_TRUE(rig.installTools(false));
    rig.server.route("/watch.html", [](const sim::FixtureRequest&) {
        auto r = html("<!doctype html><title>Clip page</title><video src='/v/clip.mp4' preload='auto'></video>");
        r.headers.push_back({"Set-Cookie", "sid=abc; Path=/"});
        return r;
    });
    rig.server.route("/v/clip.mp4", [](const sim::FixtureRequest&) { return sim::FixtureReply::bytes("mp4", "video/mp4"); });
    // The downloader, the file manager and the surface are declared before the browser state,
    // which refers to them, so they outlive it.
    auto videos = rig.make();
    DownloadManager::Deps fd;
    fd.folders = rig.folders;
    DownloadManager files(fd);
    QuietSurface surface;
    BrowserDeps d;
    d.webView = &engine();
    d.downloads = &files;
    d.videos = videos.get();
    d.tempFolder = rig.folders.temp;
    d.diag = [](const std::string&) {};
    auto state = std::make_unique<BrowserScreenState>(d, surface);
    state->open();
    ASSERT_TRUE(spinUntil([&] { return state->booted(); }, 5000));
    QWidget host;
    host.resize(900, 600);
    WebViewController* c = state->_buildTab(*state->selected());
    ASSERT_NE(c, nullptr);
    c->widget()->setParent(&host);
    c->widget()->setGeometry(0, 0, 900, 600);
    host.show();
    // The tab gets its controller some time after _buildTab has returned the view, so navigation
    // waits for it.
    ASSERT_TRUE(spinUntil([&] { return state->selected()->controller != nullptr; }, 5000));
    state->_go(rig.url("/watch.html"));
    // Both conditions are needed: the title can arrive while the page is still loading.
    ASSERT_TRUE(spinUntil([&] { return state->selected()->title == "Clip page" && !state->selected()->loading; }, 10000));

    // The cookie store reports a new cookie a moment after the page set it.
    ASSERT_TRUE(spinUntil([&] {
        return waitTask(c->callDevToolsProtocolMethod("Network.getAllCookies", "{}")).value_or("").find("sid") !=
               std::string::npos;
    }, 5000));
    // Worked out before the download starts, to check later that the file is gone.
    const std::string cookieFile = CookieFiles::pathFor(rig.folders.temp, state->selected()->id);
    // Started without waiting for its result; progress is followed through the downloader's task
    // list instead.
    spawn(state->_downloadCurrentVideo());
    ASSERT_TRUE(spinUntil([&] { return !videos->tasks().empty() && videos->tasks()[0]->status == VdStatus::done; }, 15000));
    EXPECT_EQ(surface.snacks.front(), std::string(tr("vd_started")));
    const auto calls = sim::toolCalls(rig.ffmpeg());
    ASSERT_FALSE(calls.empty());
    const auto& args = calls[0];
    // Returns the argument after a flag, or an empty string when the flag is missing or stands
    // last. For the arguments -i, X it gives X for "-i".
    const auto at = [&](const std::string& flag) {
        auto it = std::find(args.begin(), args.end(), flag);
        return it == args.end() || it + 1 == args.end() ? std::string() : *(it + 1);
    };
    // The tool must receive the media address found in the page, not the address of the page.
    EXPECT_EQ(at("-i"), rig.url("/v/clip.mp4"));
    const std::string headers = at("-headers");
    // All headers travel in one argument, each ended by CRLF. Including that ending in the search
    // proves the whole value: "sid=abc" followed by more text would not match.
    EXPECT_NE(headers.find("Referer: " + rig.url("/watch.html") + "\r\n"), std::string::npos) << headers;
    EXPECT_NE(headers.find("Cookie: sid=abc\r\n"), std::string::npos) << headers;
    // Compared with what the view itself reports, so the test does not depend on an engine
    // version. The "?" fallback cannot match a real agent.
    const std::string agent = waitTask(c->userAgent()).value_or("?");
    EXPECT_NE(headers.find("User-Agent: " + agent + "\r\n"), std::string::npos) << headers;
    EXPECT_TRUE(rig.saw("vd download page=" + rig.url("/watch.html")));
    // The cookie file must not stay behind after the download. Its removal may come after the task
    // is marked done, so it is polled.
    EXPECT_TRUE(spinUntil([&] { return !QFile::exists(QString::fromStdString(cookieFile)); }, 3000));
    // Ends the browser state while its host widget, surface and managers still exist; c must not
    // be used after this. The short spin then lets callbacks already queued run before those go
    // too.
    state.reset();
    spinUntil([] { return false; }, 200);
}

}  // namespace
}  // namespace qx::browser
