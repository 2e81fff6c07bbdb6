// The browser page state on the recording fakes in virtual time: opening and
// wipe, the window size rule, tabs, popups, blocking, page handlers, downloads,
// the long-press menu, the hand-off and every way of leaving.
#include "app/core/browser/BrowserScreenState.h"
#include "app/core/browser/CookieFiles.h"
#include "base/async/Combinators.h"
#include "app/core/i18n/Translate.h"
#include "sim/clock/VirtualClock.h"
#include "sim/fakes/FakeClipboard.h"
#include "sim/fakes/FakeWebView.h"
#include "sim/fakes/FakeWindowManager.h"
#include "sim/fakes/TempDownloads.h"
#include "tests/support/Cancel.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qx::browser {
namespace {

// Drives a BrowserScreenState over recording fakes on a virtual clock and checks what it does to
// the window, the web views, the download manager and the video hand-off. The fixture's make()
// wires the dependencies, opens the state and runs pending work; view() then builds a tab's web
// view, and the tests fire that view's event callbacks and script handlers as a page would. Work
// that waits moves on when a test runs the clock or resolves a Deferred, so checks usually follow
// runPending() or advance(). Settings on the fakes that matter at opening have to be made before
// make().
std::string t(const char* key) { return std::string(tr(key)); }

// Stores what the state asks of the page instead of acting on it. The callbacks that come with a
// snack, a toast, a menu or a frame request are kept and not run, so a test decides when the
// person taps or the next frame is drawn.
struct FakeSurface final : BrowserSurface {
    int redraws = 0;
    int addressChanges = 0;
    int focused = 0;
    int unfocused = 0;
    struct Snack {
        std::string text;
        std::int64_t ms;
        std::string action;
        std::function<void()> run;
    };
    std::vector<Snack> snacks;
    struct Toast {
        std::string title, subtitle, action;
        std::function<void()> run;
    };
    std::vector<Toast> toasts;
    std::optional<HitMenu> menu;
    std::function<void()> menuClosed;
    int removed = 0;
    std::vector<std::function<void()>> frames;
    // Plain pointers for comparing identity. They do not keep a view alive, and a closed view is
    // destroyed once its clearing work ends, so do not dereference them later.
    std::vector<WebViewController*> released;
    // Runs inside removePage(). Tests set it to destroy the state there, which makes the exit path
    // prove that it can finish after its own state has gone in the middle of the call.
    std::function<void()> onRemove;

    void redraw() override { ++redraws; }
    void addressChanged() override { ++addressChanges; }
    void focusAddress(bool) override { ++focused; }
    void unfocusAddress() override { ++unfocused; }
    void snack(const std::string& text, std::int64_t ms, const std::string& action, std::function<void()> run) override {
        snacks.push_back({text, ms, action, std::move(run)});
    }
    void downloadToast(const std::string& title, const std::string& subtitle, const std::string& action,
                       std::function<void()> run) override {
        toasts.push_back({title, subtitle, action, std::move(run)});
    }
    void showHitMenu(const HitMenu& m, std::function<void()> onClosed) override {
        menu = m;
        menuClosed = std::move(onClosed);
    }
    void removePage() override {
        ++removed;
        if (onRemove) onRemove();
    }
    void releaseView(WebViewController& v) override { released.push_back(&v); }
    void afterNextFrame(std::function<void()> fn) override { frames.push_back(std::move(fn)); }
    void paintFrame() {
        // The list is moved out before it runs: a callback that asks for another frame then lands
        // in the fresh list for the next paint, instead of growing the vector being walked. The
        // clear() gives the moved-from vector a known empty state.
        auto f = std::move(frames);
        frames.clear();
        for (auto& fn : f) fn();
    }
};

// The app side as the browser sees it. Tests change the fields directly, and the calls list shows
// which connection steps were taken and in what order.
struct FakeApp final : AppLink {
    VpnConn c = VpnConn::off;
    int g = 0;
    std::string home;
    bool ab = false, can = true;
    std::vector<std::string> urls;
    // Keeps pickBestServer() waiting until a test resolves it. A resolved one is spent, so a test
    // puts a new Deferred here before it starts another connection attempt.
    Deferred<std::optional<ServerModel>> best;
    bool wanted = true;
    std::vector<std::string> calls;

    VpnConn conn() const override { return c; }
    int gen() const override { return g; }
    std::string browserHome() const override { return home; }
    bool adBlock() const override { return ab; }
    bool canUseAdBlock() const override { return can; }
    std::vector<std::string> adblockUrls() const override { return urls; }
    void beginConnecting() override {
        calls.push_back("beginConnecting");
        // Each attempt gets a new number, which connectStillWanted() compares with the one it is
        // handed. After a first attempt takes g from 0 to 1, a check made with 0 answers false
        // even while wanted is true.
        ++g;
        c = VpnConn::connecting;
    }
    Task<std::optional<ServerModel>> pickBestServer() override { return best.task(); }
    bool connectStillWanted(int gen) override { return wanted && gen == g; }
    void connect(ServerModel s) override { calls.push_back("connect " + s.id); }
    void abortConnecting(std::string m) override { calls.push_back("abort " + m); }
    // The callback is dropped and the id is fixed, so changing a field of this fake notifies
    // nobody. The state has to read the new value the next time it asks.
    std::uint64_t listen(std::function<void()>) override { return 1; }
    void unlisten(std::uint64_t) override {}
};

// The arguments of one videoDownload call. The call stays unfinished until a test resolves done,
// which is how tests hold a download open while they look at the cookie file.
struct HandOff {
    std::string header, file, page, referer, title, agent;
    std::vector<std::string> media;
    PageFetch b64, text;
    std::string fileText;  // the cookie file at the time of the call
    Deferred<void> done;
};

// Members are destroyed in reverse order, so st, declared last, goes before the fakes it points
// to, and the clock outlives dl, which takes it at construction. Keep that order when adding
// members.
class BrowserStateTest : public ::testing::Test {
protected:
    sim::ScopedVirtualClock clock;
    sim::FakeWebView web;
    sim::FakeWindowManager wm;
    sim::FakeClipboard clip;
    FakeSurface surface;
    std::shared_ptr<FakeApp> app = std::make_shared<FakeApp>();
    bool withApp = true;
    sim::TempDownloads dl{&*clock};
    std::vector<std::shared_ptr<HandOff>> handOffs;
    std::vector<std::string> diag;
    std::vector<std::string> screens, taps;
    std::map<std::string, QByteArray> http;
    struct Question {
        std::string name, host;
        Deferred<bool> answer;
    };
    std::vector<Question> questions;
    std::unique_ptr<BrowserScreenState> st;

    void SetUp() override {
        // The remembered window size lives in one object for the whole process. Without this
        // reset, a size left by an earlier test would replace the first-opening size that others
        // expect.
        BrowserWindowMemory::instance() = {};
        QDir().mkpath(QString::fromStdString(dl.folders.temp));
    }
    void TearDown() override {
        // The state goes first, while the surface and the fakes it uses still exist. The waits
        // cancelled after it unwind in the closing runPending(), before the members themselves are
        // destroyed.
        st.reset();
        // Questions and hand-offs a case left open end here, so no coroutine stays suspended.
        for (auto& q : questions) qx::test::cancel(q.answer);
        for (auto& h : handOffs) qx::test::cancel(h->done);
        clock->runPending();
    }

    std::string temp() const { return dl.tmp.filePath("Temp").toStdString(); }

    // Builds the dependencies and opens the state. The new state is constructed before the
    // assignment drops an old one, so a test that opens twice resets st first; otherwise two
    // states would share one surface and one window for a moment.
    void make() {
        BrowserDeps d;
        d.clock = &*clock;
        d.webView = &web;
        d.window = &wm;
        d.clipboard = &clip;
        d.downloads = dl.files.get();
        d.videos = dl.videos.get();
        auto a = app;
        // The flag is copied, so changing withApp later has no effect until the next make(). The
        // FakeApp itself is shared, so changes to its fields are seen at once.
        const bool has = withApp;
        d.app = [a, has]() -> std::shared_ptr<AppLink> { return has ? a : nullptr; };
        d.tempFolder = temp();
        d.builtInHome = "https://home.test/";
        d.diag = [this](const std::string& m) { diag.push_back(m); };
        d.logScreen = [this](const std::string& n) { screens.push_back(n); };
        d.logConnectTap = [this](const std::string& n) { taps.push_back(n); };
        d.httpGet = [this](std::string url) -> Task<std::optional<QByteArray>> { return answerGet(this, url); };
        d.confirmDownload = [this](std::string name, std::string host) {
            // The question stays open until a test resolves its answer, and the download that
            // asked waits with it. The task must come from the stored Deferred, since that is the
            // one the test resolves.
            questions.push_back({name, host, {}});
            return questions.back().answer.task();
        };
        d.videoDownload = [this](std::string h, std::string f, std::string p, std::string r, std::string ti,
                                 std::string ag, std::vector<std::string> m, PageFetch b, PageFetch x) {
            auto call = std::make_shared<HandOff>();
            *call = HandOff{h, f, p, r, ti, ag, m, b, x, {}, {}};
            // The file is read now because a later hand-off rewrites it and the end of the last
            // one deletes it. If it cannot be opened, fileText stays empty.
            QFile file(QString::fromStdString(f));
            if (file.open(QIODevice::ReadOnly)) call->fileText = file.readAll().toStdString();
            handOffs.push_back(call);
            return call->done.task();
        };
        st = std::make_unique<BrowserScreenState>(std::move(d), surface);
        st->open();
        clock->runPending();
    }
    // A static coroutine that takes what it needs as parameters, which are copied into its frame;
    // a coroutine lambda's captures would live only as long as the lambda object. A URL that is
    // not in http answers with nothing, which stands for a failed fetch.
    static Task<std::optional<QByteArray>> answerGet(BrowserStateTest* self, std::string url) {
        auto it = self->http.find(url);
        if (it == self->http.end()) co_return std::nullopt;
        co_return it->second;
    }

    sim::FakeWebViewSession& session() { return *web.sessions.back(); }
    // Lays out the tab (as the widget does) and lets the view report itself.
    sim::FakeWebViewController& view(int index) {
        // The index is the position in the strip, not the tab's id, and at() throws when it is out
        // of range.
        Tab& tab = *st->tabs().tabs().at(static_cast<std::size_t>(index));
        auto* c = static_cast<sim::FakeWebViewController*>(st->_buildTab(tab));
        // A tab that already has its controller is not created a second time, so a test may call
        // view() again for the same tab.
        if (!tab.controller) c->create();
        clock->runPending();
        return *c;
    }
    Task<bool> popup(sim::FakeWebViewController& opener, int windowId, std::optional<bool> gesture) {
        return opener.spec.events.onCreateWindow(CreateWindowRequest{windowId, "https://pop.test/", gesture});
    }
    // Runs a task and returns its answer, or false if it has not finished once pending work is
    // done. EXPECT_FALSE(result(...)) therefore cannot tell a refusal from a task still waiting;
    // where that matters, tests spawn store() themselves and look at the optional.
    bool result(Task<bool> task) {
        auto out = std::make_shared<std::optional<bool>>();
        spawn(store(std::move(task), out));
        clock->runPending();
        return out->value_or(false);
    }
    // The result sits behind a shared pointer, so a task that finishes after the caller has
    // returned still has somewhere to write.
    static Task<void> store(Task<bool> task, std::shared_ptr<std::optional<bool>> out) { *out = co_await task; }
};

TEST_F(BrowserStateTest, OpeningWipesFirstThenAddsOneBlankTabAndSizesTheWindow) {
    make();
    EXPECT_EQ(screens, std::vector<std::string>{"browser"});
    EXPECT_EQ(diag.front(), "=== browser OPEN ===");
    // The list is compared whole, so a wipe step that is added, dropped or moved fails here. The
    // exit and back tests expect the same three steps.
    EXPECT_EQ(session().methods(), (std::vector<std::string>{"clearCache", "removeSessionCookies", "deleteAllCookies"}));
    ASSERT_TRUE(st->booted());
    ASSERT_EQ(st->tabs().size(), 1);
    EXPECT_EQ(st->tabs().tabs()[0]->id, 0);
    EXPECT_FALSE(st->tabs().tabs()[0]->navigated);
    EXPECT_EQ(wm.titleBar, TitleBarStyle::Hidden);
    EXPECT_EQ(wm.rect, (Rect{100, 100, 1180, 760}));  // first opening: 1180 x 760 where it stands
    EXPECT_EQ(st->savedSize(), (Size{380, 640}));
}

TEST_F(BrowserStateTest, AWipeStepThatFailsDoesNotStopTheNext) {
    make();
    auto& s = session();
    // Drops the calls made by the wipe at opening, so the list below belongs to the exit alone. A
    // call that fails is still recorded, which is why both failing steps appear in it.
    s.clearCalls();
    s.failOn("clearCache");
    s.failOn("removeSessionCookies");
    spawn(st->_exit());
    clock->runPending();
    EXPECT_EQ(s.methods(), (std::vector<std::string>{"clearCache", "removeSessionCookies", "deleteAllCookies"}));
}

TEST_F(BrowserStateTest, WindowSizeIsRememberedAcrossOpeningsOfOneRun) {
    make();
    // Exit has to read this rectangle before it puts the old size back. In numbers: opening saves
    // 380 x 640 and grows to 1180 x 760, the person makes it 1300 x 800 at 40,30, exit returns to
    // 380 x 640 at 100,100, and the next opening starts from the 1300 x 800.
    wm.rect = {40, 30, 1300, 800};  // the person moved and resized the browser
    surface.onRemove = [this] { st.reset(); };
    spawn(st->_exit());
    clock->runPending();
    EXPECT_EQ(surface.removed, 1);
    EXPECT_EQ(wm.rect, (Rect{100, 100, 380, 640}));  // back to what it was at opening
    EXPECT_EQ(wm.titleBar, TitleBarStyle::Normal);
    make();
    EXPECT_EQ(wm.rect, (Rect{40, 30, 1300, 800}));
}

TEST_F(BrowserStateTest, MaximizedWindowIsLeftAloneBothWays) {
    wm.maximized = true;
    make();
    // With no saved size, exit has nothing to restore, and it does not remember the maximized size
    // for the next opening either.
    EXPECT_EQ(st->savedSize(), std::nullopt);
    EXPECT_EQ(wm.count("setSize"), 0);
    surface.onRemove = [this] { st.reset(); };
    spawn(st->_exit());
    clock->runPending();
    EXPECT_EQ(wm.count("setSize"), 0);
    EXPECT_EQ(BrowserWindowMemory::instance().lastBrowserSize, std::nullopt);
}

TEST_F(BrowserStateTest, AFailingWindowManagerEndsTheStepQuietly) {
    wm.failOn("getSize");
    make();
    // The sizing step stops at the failed read and never reaches setSize, yet booting completes,
    // so a window fault does not keep the browser from opening.
    EXPECT_EQ(wm.count("setSize"), 0);
    EXPECT_TRUE(st->booted());
}

TEST_F(BrowserStateTest, NewTabsCloseAndReorder) {
    make();
    st->_newTab();
    EXPECT_EQ(st->tabs().current(), 1);
    EXPECT_EQ(surface.focused, 0);
    surface.paintFrame();
    EXPECT_EQ(surface.focused, 1);  // a blank tab focuses the address after the next frame
    st->_newTab(std::string("https://a.test/"));
    surface.paintFrame();
    EXPECT_EQ(surface.focused, 1);  // not for a tab with a URL
    // Three tabs are open at this point, so 12 of these 20 requests bring the strip to its limit
    // of 15 and the other 8 are ignored.
    for (int i = 0; i < 20; ++i) st->_newTab();
    EXPECT_EQ(st->tabs().size(), 15);

    // Closing a tab with a view starts the clearing script in it, and the view leaves the strip.
    auto& v = view(1);
    // _closeTab() takes the tab's id, while view() takes its position. The two differ once tabs
    // have been closed or moved, so the id is read from the strip.
    const int id = st->tabs().tabs()[1]->id;
    st->_closeTab(id);
    EXPECT_EQ(st->tabs().size(), 14);
    ASSERT_EQ(surface.released.size(), 1u);
    EXPECT_EQ(surface.released[0], &v);
}

TEST_F(BrowserStateTest, ClosingAViewRunsTheClearingScriptBeforeTheViewGoes) {
    make();
    auto& v = view(0);
    // Watches the view's lifetime without touching it. Once this has expired, v is a dangling
    // reference and must not be used.
    std::weak_ptr<bool> alive = v.alive;
    v.holdOn("evaluateJavascript");
    // A second tab is needed first, because closing the only one leaves the browser instead of
    // just retiring the view.
    st->_newTab();
    st->_closeTab(0);
    ASSERT_FALSE(alive.expired());
    ASSERT_EQ(v.calls().back().method, "evaluateJavascript");
    EXPECT_NE(v.calls().back().args.find("localStorage.clear()"), std::string::npos);
    v.release("evaluateJavascript");
    clock->runPending();
    EXPECT_TRUE(alive.expired());
}

TEST_F(BrowserStateTest, AHungClearingScriptStillLetsTheViewGoAfterABound) {
    make();
    auto& v = view(0);
    std::weak_ptr<bool> alive = v.alive;
    // Unlike a held call, this one is never answered, so the time bound alone can free the view.
    // The checks sit on both sides of it: still alive one millisecond before kRetireMs, gone when
    // it is reached.
    v.hangOn("evaluateJavascript");
    st->_newTab();
    st->_closeTab(0);
    clock->advance(BrowserScreenState::kRetireMs - 1);
    EXPECT_FALSE(alive.expired());
    clock->advance(1);
    EXPECT_TRUE(alive.expired());
}

TEST_F(BrowserStateTest, ClosingTheLastTabLeavesThroughExitOnce) {
    make();
    // Gives the tab a real view, so the exit goes through clearing it as well and does not just
    // drop an unbuilt tab.
    auto& v = view(0);
    surface.onRemove = [this] { st.reset(); };
    st->_closeTab(0);
    clock->runPending();
    EXPECT_EQ(surface.removed, 1);
    EXPECT_EQ(st, nullptr);
    EXPECT_EQ(wm.count("setTitleBarStyle"), 3);  // hidden at opening, normal at exit, normal at disposal
    (void)v;
}

TEST_F(BrowserStateTest, ExitRunsOnceAndClearsEveryTab) {
    make();
    auto& a = view(0);
    st->_newTab(std::string("https://b.test/"));
    auto& b = view(1);
    // Both exits start before the clock runs, as when the person presses close twice. The second
    // must find the first under way, or the page would be removed twice and each view cleared
    // twice.
    spawn(st->_exit());
    spawn(st->_exit());
    clock->runPending();
    EXPECT_EQ(surface.removed, 1);
    EXPECT_EQ(a.count("evaluateJavascript"), 1);
    EXPECT_EQ(b.count("evaluateJavascript"), 1);
}

TEST_F(BrowserStateTest, PopupsNeedAGestureAndAreLimited) {
    make();
    auto& opener = view(0);
    // This refusal does not use up one of the allowed popups: windows 2, 3 and 4 are still
    // accepted right after it, and only window 5 goes over the limit of three in the period.
    EXPECT_FALSE(result(popup(opener, 1, false)));  // no gesture: refused even with nothing recorded
    EXPECT_EQ(st->tabs().size(), 1);
    EXPECT_TRUE(result(popup(opener, 2, true)));
    EXPECT_TRUE(result(popup(opener, 3, std::nullopt)));  // no flag: goes on
    EXPECT_TRUE(result(popup(opener, 4, true)));
    EXPECT_FALSE(result(popup(opener, 5, true)));  // a fourth within 4 s
    EXPECT_EQ(st->tabs().size(), 4);
    EXPECT_EQ(st->selected()->windowId, 4);
    // The popup's address is not loaded by the tab. The new view is tied to the window id instead,
    // so the window the page opened is the one that shows up.
    EXPECT_EQ(st->selected()->initialUrl, std::nullopt);
    // One millisecond past the 4 s period, the three earlier popups no longer count.
    clock->advance(4001);
    EXPECT_TRUE(result(popup(opener, 6, true)));
    // The message is written before the tab is added: the first tab and three popups make 4, and
    // this popup becomes the fifth.
    EXPECT_EQ(diag[diag.size() - 1], "createWindow gesture=true tabs=4");
    // A popup tab's view attaches to its window.
    auto& pv = view(st->tabs().current());
    EXPECT_EQ(pv.spec.windowId, 6);
    EXPECT_EQ(pv.spec.initialUrl, std::nullopt);
}

TEST_F(BrowserStateTest, FullTabsRefusePopupsAndViewSource) {
    make();
    auto& opener = view(0);
    // Gives the first tab a web address, so that _viewSource() below is turned down because the
    // strip is full and not because there is no page to show.
    opener.spec.events.onLoadStart(std::string("https://page.test/"));
    while (!st->tabs().full()) st->_newTab();
    EXPECT_FALSE(result(popup(opener, 1, true)));
    // Filling the strip left a blank tab selected, so the tab with the page has to be chosen
    // again.
    st->_selectTab(0);
    st->_viewSource();
    st->openInNewTab("https://x.test/");
    EXPECT_EQ(st->tabs().size(), 15);
}

TEST_F(BrowserStateTest, BlockingIsSentAtCreationAndAtEveryLoadStartWhenOn) {
    app->ab = true;
    app->urls = {"ads.", "", "/track"};
    make();
    ASSERT_EQ(st->userScripts().size(), 2u);  // the blocking script, then the sniffer
    // The script receives the list as it is, with the empty entry included; it is the DevTools
    // patterns that leave the empty one out.
    EXPECT_NE(st->userScripts()[0].source.find(R"(["ads.","","/track"])"), std::string::npos);
    EXPECT_TRUE(st->userScripts()[0].atDocumentStart);
    EXPECT_FALSE(st->userScripts()[0].mainFrameOnly);
    auto& v = view(0);
    ASSERT_GE(v.calls().size(), 2u);
    EXPECT_EQ(v.calls()[0].method, "setAdblockUrls");
    EXPECT_EQ(v.calls()[1].method, "callDevToolsProtocolMethod");
    EXPECT_EQ(v.calls()[0].args, "ads.,,/track");
    // Each entry is wrapped in wildcards to match anywhere in a URL. An empty entry would become
    // two bare wildcards and block every request, so it is skipped.
    EXPECT_EQ(v.calls()[1].args, R"(Network.setBlockedURLs {"urls":["*ads.*","*/track*"]})");
    v.spec.events.onLoadStart(std::string("https://x.test/"));
    clock->runPending();
    EXPECT_EQ(v.count("setAdblockUrls"), 2);
    // A failing native layer still leaves the DevTools layer.
    v.failOn("setAdblockUrls");
    v.spec.events.onLoadStart(std::string("https://y.test/"));
    clock->runPending();
    // Three sends: at creation, at x.test and at y.test. The last one follows a failed
    // setAdblockUrls, which shows the two layers do not depend on each other.
    EXPECT_EQ(v.count("callDevToolsProtocolMethod"), 3);
}

TEST_F(BrowserStateTest, BlockingOffOrWithdrawnSendsEmptyListsOnceAndNoScript) {
    for (int variant = 0; variant < 2; ++variant) {
        // Variant 0 has the setting off although blocking is allowed; variant 1 has it on but no
        // longer allowed. Both must act the same: one script left, empty lists sent at creation,
        // and nothing repeated at load start.
        app->ab = variant == 0 ? false : true;
        app->can = variant == 0;
        app->urls = {"ads."};
        make();
        ASSERT_EQ(st->userScripts().size(), 1u) << variant;
        auto& v = view(0);
        EXPECT_EQ(v.calls()[1].args, R"(Network.setBlockedURLs {"urls":[]})");
        v.spec.events.onLoadStart(std::string("https://x.test/"));
        clock->runPending();
        EXPECT_EQ(v.count("setAdblockUrls"), 1) << variant;
        st.reset();
    }
}

TEST_F(BrowserStateTest, LoadEventsDriveTheTabAndTheAddress) {
    make();
    auto& v = view(0);
    auto* tab = st->selected();
    v.spec.events.onLoadStart(std::string("https://a.test/x"));
    EXPECT_TRUE(tab->loading);
    EXPECT_TRUE(tab->navigated);
    EXPECT_EQ(st->addr(), "https://a.test/x");
    v.spec.events.onProgressChanged(40);
    EXPECT_DOUBLE_EQ(tab->progress, 0.4);
    v.spec.events.onTitleChanged(std::nullopt);
    EXPECT_EQ(tab->title, "");
    v.back = true;
    // The answer is a JSON string, here an empty one, so the icon address falls back to
    // /favicon.ico at the root of the page's site.
    v.jsAnswers = {{"(function(){try{var s=[\"link", "\"\""}};
    v.spec.events.onLoadStop(std::string("https://a.test/y"));
    clock->runPending();
    EXPECT_FALSE(tab->loading);
    EXPECT_TRUE(tab->canBack);
    EXPECT_FALSE(tab->canFwd);
    EXPECT_EQ(tab->favicon, "https://a.test/favicon.ico");  // the page names none
    v.jsAnswers = {{"(function(){try{var s=[\"link", R"("https://a.test/i.png")"}};
    v.spec.events.onLoadStop(std::string("https://a.test/y"));
    clock->runPending();
    EXPECT_EQ(tab->favicon, "https://a.test/i.png");
    // Written once the questions to the page have been answered, so it marks the end of the work
    // that follows a load.
    EXPECT_EQ(diag.back(), "loadStop-end");
    // A tab that is not selected does not move the address.
    st->_newTab();
    // The event belongs to the first tab while the new blank one is selected. The tab's own URL
    // has to follow, but the address bar must keep showing the selected tab, which has none.
    v.spec.events.onUpdateVisitedHistory(std::string("https://a.test/z"));
    EXPECT_EQ(tab->url, "https://a.test/z");
    EXPECT_EQ(st->addr(), "");
}

TEST_F(BrowserStateTest, AddressRuleHomeAndNavigationWithoutAView) {
    app->home = "  https://start.test/  ";
    make();
    st->_go("   ");
    EXPECT_FALSE(st->selected()->navigated);
    st->_go("example.com");  // no view yet: marked navigated, nothing loads
    EXPECT_TRUE(st->selected()->navigated);
    auto& v = view(0);
    st->_go("example.com");
    // The view has the address only after pending work has run, so url is not checked straight
    // after _go(). The missing scheme is filled in with https.
    clock->runPending();
    EXPECT_EQ(v.url, "https://example.com");
    st->_goHome();
    clock->runPending();
    EXPECT_EQ(v.url, "https://start.test/");
    // An empty home setting means the built-in page. The earlier value with blanks around it shows
    // that the setting is trimmed before use.
    app->home = "";
    st->_goHome();
    clock->runPending();
    EXPECT_EQ(v.url, "https://home.test/");
    EXPECT_GE(surface.unfocused, 3);
}

TEST_F(BrowserStateTest, MediaFromHandlerAndConsoleIsStoredOnceAndRedrawsOnce) {
    make();
    auto& v = view(0);
    auto* tab = st->selected();
    const int before = surface.redraws;
    v.handlers.at("qxvideo")(R"(["https://cdn.test/a.m3u8"])");
    // After the blanks are trimmed this is the URL the handler has already reported, so it is
    // neither stored nor drawn again.
    v.spec.events.onConsoleMessage({"QXVID   https://cdn.test/a.m3u8 ", 0});
    v.spec.events.onConsoleMessage({"QXVID ftp://cdn.test/b.mp4", 0});
    v.spec.events.onConsoleMessage({"QXVID b.mp4", 0});
    // Ending in .mp4 is not enough: the script, ftp and scheme-less addresses are all dropped, so
    // one new URL gives exactly one redraw.
    v.handlers.at("qxvideo")(R"(["javascript:alert(1)//.mp4"])");
    EXPECT_EQ(tab->media.items(), std::vector<std::string>{"https://cdn.test/a.m3u8"});
    EXPECT_EQ(surface.redraws, before + 1);
}

TEST_F(BrowserStateTest, PermissionsAreDeniedAndALostRendererReloads) {
    make();
    auto& v = view(0);
    auto answer = v.spec.events.onPermissionRequest(PermissionRequest{"https://x.test", {"camera"}});
    // Starts as grant, so a request that was never answered could not pass for a denied one.
    auto out = std::make_shared<PermissionAnswer>(PermissionAnswer::grant);
    // The lambda captures nothing because it is a temporary that is gone after this statement. Its
    // parameters are copied into the coroutine's frame and so remain valid while it waits.
    spawn([](Task<PermissionAnswer> a, std::shared_ptr<PermissionAnswer> o) -> Task<void> { *o = co_await a; }(
        std::move(answer), out));
    clock->runPending();
    EXPECT_EQ(*out, PermissionAnswer::deny);
    v.spec.events.onRenderProcessGone(true);
    clock->runPending();
    EXPECT_EQ(v.count("reload"), 1);
    EXPECT_EQ(diag.back(), "renderGone did=true");
}

TEST_F(BrowserStateTest, PageDownloadsGoToTheManagerWithAToast) {
    make();
    auto& v = view(0);
    // The suggested name is blank, so the name comes from the last part of the URL. The item and
    // its toast are there as soon as the event returns, because a page's first download needs no
    // answer.
    v.spec.events.onDownloadStart({"http://127.0.0.1:9/files/report.pdf", std::string(" "), 1234});
    ASSERT_EQ(dl.files->items().size(), 1u);
    EXPECT_EQ(dl.files->items()[0]->total, 1234);
    ASSERT_EQ(surface.toasts.size(), 1u);
    EXPECT_EQ(surface.toasts[0].title, t("dl_started"));
    EXPECT_EQ(surface.toasts[0].subtitle, "report.pdf");
    EXPECT_EQ(surface.toasts[0].action, t("dl_view"));
    surface.toasts[0].run();
    EXPECT_TRUE(st->downloadsOpen());
}

// A page's downloads beyond its first, and any file that runs or is loaded by
// the system, wait for the person; the toast names the file as it is saved.
TEST_F(BrowserStateTest, PageDownloadsBeyondTheFirstWaitForAYes) {
    make();
    auto& v = view(0);
    v.spec.events.onUpdateVisitedHistory(std::string("https://files.site.test/list"));
    auto start = [&](const std::string& url, std::optional<std::string> name) {
        v.spec.events.onDownloadStart({url, std::move(name), 0});
        clock->runPending();
    };
    const std::string rlo = "\xE2\x80\xAE";  // shows "fdp.exe" as "exe.pdf"
    start("http://127.0.0.1:9/a", "re" + rlo + "port.pdf");
    ASSERT_EQ(dl.files->items().size(), 1u);
    EXPECT_TRUE(questions.empty());
    EXPECT_EQ(surface.toasts.back().subtitle, "report.pdf");  // as saved, marks dropped
    EXPECT_EQ(dl.files->items()[0]->pageUrl, "https://files.site.test/list");

    // A second one soon after: asked, and nothing starts until the answer.
    start("http://127.0.0.1:9/b.zip", std::nullopt);
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].name, "b.zip");
    EXPECT_EQ(questions[0].host, "files.site.test");
    // A request made while a question is open is dropped, not queued. After the yes there are two
    // items and not three, and no second question appears.
    start("http://127.0.0.1:9/c.zip", std::nullopt);  // meanwhile: refused
    EXPECT_EQ(questions.size(), 1u);
    EXPECT_EQ(dl.files->items().size(), 1u);
    questions[0].answer.resolve(true);
    clock->runPending();
    ASSERT_EQ(dl.files->items().size(), 2u);
    EXPECT_EQ(surface.toasts.back().subtitle, "b.zip");

    // A no keeps the page from asking again for a while.
    start("http://127.0.0.1:9/d.zip", std::nullopt);
    ASSERT_EQ(questions.size(), 2u);
    questions[1].answer.resolve(false);
    clock->runPending();
    // The earlier no still holds, so the request ends without a question and without a download.
    start("http://127.0.0.1:9/e.zip", std::nullopt);
    EXPECT_EQ(questions.size(), 2u);
    EXPECT_EQ(dl.files->items().size(), 2u);

    // Later the page's download starts by itself again, unless it is a type the system runs or loads.
    clock->advance(DownloadGate::kQuietMs * 3);
    start("http://127.0.0.1:9/f.pdf", std::nullopt);
    EXPECT_EQ(dl.files->items().size(), 3u);
    clock->advance(DownloadGate::kQuietMs * 3);
    // The waiting time is over for each of these, so it is the type alone that brings up the
    // question. The last name shows that the final extension decides, whatever comes before it.
    for (const char* risky : {"version.dll", "desktop.ini", "Report.pdf.lnk"}) {
        start(std::string("http://127.0.0.1:9/") + risky, std::nullopt);
        ASSERT_FALSE(questions.empty());
        EXPECT_EQ(questions.back().name, risky);
        questions.back().answer.resolve(false);
        clock->runPending();
        // Lets the no wear off. Otherwise the next name would be refused without a question, and
        // questions.back() would still hold the previous one.
        clock->advance(DownloadGate::kQuietMs * 3);
    }
    EXPECT_EQ(dl.files->items().size(), 3u);

    // The person's own image download of such a type is asked about too.
    st->downloadImage("http://127.0.0.1:9/pics/cat.scf");
    clock->runPending();
    EXPECT_EQ(questions.back().name, "cat.scf");
    EXPECT_EQ(dl.files->items().size(), 3u);
}

// A page decides how many media URLs it reports and how long they are: a tab
// keeps a bounded number of bounded length; deep arguments change nothing.
TEST_F(BrowserStateTest, MediaUrlsPerTabAreBounded) {
    make();
    auto& v = view(0);
    auto* tab = st->selected();
    // The filler alone is kMaxUrlBytes long, so the address and extension around it take both URLs
    // over the limit. They are left out whole, not shortened.
    v.handlers.at("qxvideo")(R"(["https://cdn.test/")" + std::string(kMaxUrlBytes, 'a') + R"(.m3u8"])");
    v.spec.events.onConsoleMessage({"QXVID https://cdn.test/" + std::string(kMaxUrlBytes, 'b') + ".m3u8", 0});
    EXPECT_TRUE(tab->media.empty());
    // Each round reports two different URLs, one through each channel, so both share a single
    // limit. The first URL is still in front afterwards: once the list is full, new ones are
    // dropped and old ones stay.
    for (std::size_t i = 0; i < kMaxUrls + 100; ++i) {
        v.handlers.at("qxvideo")(R"(["https://cdn.test/v)" + std::to_string(i) + R"(.m3u8"])");
        v.spec.events.onConsoleMessage({"QXVID https://cdn.test/c" + std::to_string(i) + ".m3u8", 0});
    }
    EXPECT_EQ(tab->media.size(), kMaxUrls);
    EXPECT_EQ(tab->media.items().front(), "https://cdn.test/v0.m3u8");
    // A parser that calls itself for each bracket could run out of stack on 200,000 levels. The
    // handlers must return without starting any task.
    std::string deep(200'000, '[');
    v.handlers.at("qxvideo")(deep + std::string(200'000, ']'));
    v.handlers.at("qxdl")("[{\"id\":1,\"err\":" + deep + std::string(200'000, ']') + "}]");
    EXPECT_TRUE(dl.videos->tasks().empty());
}

TEST_F(BrowserStateTest, LongPressMenuEntriesAndSelectionClearing) {
    make();
    auto& v = view(0);
    auto press = [&](HitTestResult::Kind k, std::string url) {
        // Cleared before each press, so an empty result means that no menu was shown this time and
        // not that an older one is being seen.
        surface.menu.reset();
        v.spec.events.onLongPressHitTestResult({k, std::move(url)});
        return surface.menu;
    };
    auto m = press(HitTestResult::Kind::imageLink, "https://x.test/a");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->link, "https://x.test/a");
    EXPECT_FALSE(m->image);  // only the link's entries
    EXPECT_FALSE(press(HitTestResult::Kind::imageLink, "javascript:void(0)"));
    EXPECT_FALSE(press(HitTestResult::Kind::link, "mailto:a@b.c"));
    // Images may be data URIs, which links may not be, since the picture is contained in the
    // address itself.
    EXPECT_EQ(press(HitTestResult::Kind::image, "data:image/png;base64,aGk=")->image, "data:image/png;base64,aGk=");
    EXPECT_FALSE(press(HitTestResult::Kind::image, ""));
    EXPECT_FALSE(press(HitTestResult::Kind::other, "https://x.test/"));
    press(HitTestResult::Kind::link, "https://x.test/b");
    surface.menuClosed();
    clock->runPending();
    // Closing the menu sends two calls in a fixed order: first the script that removes the
    // selection, then clearFocus.
    EXPECT_NE(v.calls()[v.calls().size() - 2].args.find("removeAllRanges"), std::string::npos);
    EXPECT_EQ(v.calls().back().method, "clearFocus");
    st->copyLink("https://x.test/b");
    clock->runPending();
    EXPECT_EQ(clip.text, "https://x.test/b");
}

TEST_F(BrowserStateTest, CopyingImages) {
    make();
    http["https://img.test/a.png"] = QByteArray("PNGDATA");
    spawn(st->_copyImage("https://img.test/a.png"));
    clock->runPending();
    EXPECT_EQ(clip.image.size(), 7u);
    EXPECT_EQ(surface.snacks.back().text, t("img_copied"));
    EXPECT_EQ(surface.snacks.back().ms, 2000);
    spawn(st->_copyImage("https://img.test/missing.png"));
    clock->runPending();
    EXPECT_EQ(surface.snacks.back().text, t("img_copy_fail"));
    // Without a base64 mark the part after the comma is percent-encoded text, so %41 becomes A.
    spawn(st->_copyImage("data:image/png,no-base64-%41"));
    clock->runPending();
    EXPECT_EQ(std::string(clip.image.begin(), clip.image.end()), "no-base64-A");
    spawn(st->_copyImage("data:image/png;base64"));  // no comma
    clock->runPending();
    EXPECT_EQ(surface.snacks.back().text, t("img_copy_fail"));
    // The fetch works this time and the clipboard fails. The person sees the same message as for a
    // failed fetch, not the one for success.
    clip.failOn("writeImage");
    spawn(st->_copyImage("https://img.test/a.png"));
    clock->runPending();
    EXPECT_EQ(surface.snacks.back().text, t("img_copy_fail"));
}

TEST_F(BrowserStateTest, ViewSourceOnlyForWebPages) {
    make();
    auto& v = view(0);
    // A page that is not a web page has no source to show, so no tab is added.
    v.spec.events.onLoadStart(std::string("about:blank"));
    st->_viewSource();
    EXPECT_EQ(st->tabs().size(), 1);
    v.spec.events.onLoadStart(std::string("https://a.test/p"));
    st->_viewSource();
    ASSERT_EQ(st->tabs().size(), 2);
    EXPECT_EQ(st->selected()->initialUrl, "view-source:https://a.test/p");
}

TEST_F(BrowserStateTest, BackRequestsInOrder) {
    make();
    auto& v = view(0);
    // A back request is used up by the first thing that can take it: the downloads panel, then the
    // page's history, then closing the selected tab. Each of these answers false, meaning stay;
    // true comes only when nothing is left but to leave.
    st->_openDownloads();
    EXPECT_FALSE(result(st->_onBack()));
    EXPECT_FALSE(st->downloadsOpen());
    v.back = true;
    EXPECT_FALSE(result(st->_onBack()));
    EXPECT_EQ(v.count("goBack"), 1);
    v.back = false;
    st->_newTab(std::string("https://b.test/"));
    EXPECT_FALSE(result(st->_onBack()));  // two tabs: the selected one closes
    EXPECT_EQ(st->tabs().size(), 1);
    // One tab that cannot go back: clear, wipe, and leave at the browser size.
    session().clearCalls();
    auto last = std::make_shared<std::optional<bool>>();
    spawn(store(st->_onBack(), last));
    clock->runPending();
    EXPECT_FALSE(last->has_value());  // waiting the 220 ms after clearing
    clock->advance(220);
    EXPECT_EQ(*last, true);
    EXPECT_EQ(v.count("clearHistory"), 1);
    EXPECT_EQ(session().methods(), (std::vector<std::string>{"clearCache", "removeSessionCookies", "deleteAllCookies"}));
    // Leaving by a back request does not put the window back to its saved width of 380, as _exit()
    // does.
    EXPECT_EQ(wm.rect.width, 1180);
}

// A page that never answers the storage-clearing script holds back a back
// request no longer than a tab's close: 1 s, then the 220 ms, then it leaves.
TEST_F(BrowserStateTest, BackWithAPageThatNeverAnswersLeavesAfterTheBound) {
    make();
    auto& v = view(0);
    v.hangOn("evaluateJavascript");
    auto last = std::make_shared<std::optional<bool>>();
    spawn(store(st->_onBack(), last));
    clock->runPending();
    clock->advance(BrowserScreenState::kRetireMs - 1);
    EXPECT_FALSE(last->has_value());
    // The missing millisecond plus the fixed wait after clearing. The history is still cleared
    // even though the script never answered.
    clock->advance(1 + BrowserScreenState::kClearWaitMs);
    EXPECT_EQ(*last, true);
    EXPECT_EQ(v.count("clearHistory"), 1);
}

// The page may go while a back request waits on it: nothing after the wait
// touches it (the sanitizer build sees any read of the gone state).
TEST_F(BrowserStateTest, APageDisposedDuringTheBackWaitIsNotTouched) {
    make();
    auto& v = view(0);
    v.hangOn("evaluateJavascript");
    auto last = std::make_shared<std::optional<bool>>();
    spawn(store(st->_onBack(), last));
    clock->runPending();
    // The state goes while the back request hangs on the script. When the bound passes, the
    // request must still end, and with false, because there is no page left to leave.
    st.reset();
    clock->advance(BrowserScreenState::kRetireMs + BrowserScreenState::kClearWaitMs);
    clock->runPending();
    EXPECT_EQ(*last, false);
}

// Saying no to opening a program is no failure: no "could not open" for it.
TEST_F(BrowserStateTest, ADeclinedProgramShowsNoFailure) {
    make();
    QDir().mkpath(QString::fromStdString(dl.folders.downloads));
    for (const char* name : {"tool.exe", "notes.txt"}) {
        QFile f(QString::fromStdString(dl.folders.downloads) + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    spawn(dl.files->loadFromDisk());
    clock->runPending();
    ASSERT_EQ(dl.files->items().size(), 2u);
    for (const auto& item : dl.files->items()) {
        // Cleared for each item, so the count belongs to this file alone, whatever order the
        // folder was listed in.
        surface.snacks.clear();
        spawn(st->_openDownload(item));
        clock->runPending();
        // No one to ask: the program is declined; no opener: the text file fails.
        EXPECT_EQ(surface.snacks.size(), item->name == "tool.exe" ? 0u : 1u) << item->name;
    }
}

TEST_F(BrowserStateTest, VpnBannerConnectsThroughTheBestServer) {
    make();
    EXPECT_TRUE(st->vpnBannerShown());
    spawn(st->_quickConnectVpn());
    clock->runPending();
    EXPECT_EQ(taps, std::vector<std::string>{"browser"});
    ServerModel s;
    s.id = "sv1";
    app->best.resolve(std::optional<ServerModel>(s));
    clock->runPending();
    EXPECT_EQ(app->calls, (std::vector<std::string>{"beginConnecting", "connect sv1"}));
    // Connecting: the banner does nothing; no server: aborted with the text.
    spawn(st->_quickConnectVpn());
    // The state is still connecting, because the fake's connect() does not change it. A second tap
    // must therefore add no call.
    EXPECT_EQ(app->calls.size(), 2u);
    app->c = VpnConn::off;
    app->best = {};
    spawn(st->_quickConnectVpn());
    app->best.resolve(std::optional<ServerModel>());
    clock->runPending();
    EXPECT_EQ(app->calls.back(), "abort " + t("no_server"));
    // Cancelled meanwhile: nothing.
    app->c = VpnConn::off;
    app->best = {};
    spawn(st->_quickConnectVpn());
    // Withdrawn after the attempt began but before a server is found. The answer is then ignored,
    // with neither a connect nor an abort, so beginConnecting remains the last call.
    app->wanted = false;
    app->best.resolve(std::optional<ServerModel>(s));
    clock->runPending();
    EXPECT_EQ(app->calls.back(), "beginConnecting");
    app->c = VpnConn::on;
    EXPECT_FALSE(st->vpnBannerShown());
}

TEST_F(BrowserStateTest, WithoutAppStateThePageStillWorks) {
    withApp = false;
    make();
    EXPECT_TRUE(st->vpnBannerShown());
    EXPECT_FALSE(st->adBlockActive());
    EXPECT_EQ(st->homeUrl(), "https://home.test/");
    // With no app state to connect through, the tap is not even logged.
    spawn(st->_quickConnectVpn());
    clock->runPending();
    EXPECT_TRUE(taps.empty());
}

TEST_F(BrowserStateTest, HandOffGathersCookiesAgentAndMedia) {
    make();
    auto& v = view(0);
    v.spec.events.onLoadStart(std::string("https://www.video.example.com/watch"));
    v.spec.events.onTitleChanged(std::string(""));
    v.handlers.at("qxvideo")(R"(["https://cdn.example.com/a.m3u8"])");
    // The two cookies show that the header and the file differ. The header takes only sid, whose
    // domain covers the page's host, while the file takes both. In the file the domain gets a
    // leading dot, an expiry of -1 becomes 0 for a session cookie, 99.5 is cut to 99, and a
    // missing secure flag reads FALSE.
    v.devToolsResult =
        R"({"cookies":[{"name":"sid","value":"1","domain":".example.com","path":"/","secure":true,"expires":-1},)"
        R"({"name":"o","value":"2","domain":"other.test","path":"/p","expires":99.5}]})";
    v.agent = "ProfileAgent/1";  // not what goes on: the page's own navigator.userAgent does
    v.jsAnswers.push_back({"navigator.userAgent", "\"  RealAgent/2  \""});
    // Merged with what the page reported: the URL already known is not repeated, the segment is
    // added after it, and the file address is dropped.
    v.sniffed = {"https://cdn.example.com/a.m3u8", "https://cdn.example.com/seg1.ts", "file:///x.mp4"};
    spawn(st->_downloadCurrentVideo());
    clock->runPending();
    ASSERT_EQ(handOffs.size(), 1u);
    const auto& h = *handOffs[0];
    EXPECT_EQ(h.header, "sid=1");
    EXPECT_EQ(h.file, CookieFiles::pathFor(temp(), 0));
    EXPECT_EQ(h.fileText,
              "# Netscape HTTP Cookie File\n"
              ".example.com\tTRUE\t/\tTRUE\t0\tsid\t1\n"
              ".other.test\tTRUE\t/p\tFALSE\t99\to\t2\n");
    EXPECT_EQ(h.page, "https://www.video.example.com/watch");
    EXPECT_EQ(h.referer, h.page);
    EXPECT_EQ(h.title, "video");
    EXPECT_EQ(h.agent, "RealAgent/2");
    EXPECT_EQ(h.media, (std::vector<std::string>{"https://cdn.example.com/a.m3u8", "https://cdn.example.com/seg1.ts"}));
    ASSERT_EQ(surface.snacks.size(), 1u);
    EXPECT_EQ(surface.snacks[0].text, t("vd_started"));
    EXPECT_EQ(surface.snacks[0].ms, 3000);
    EXPECT_EQ(surface.snacks[0].action, t("dl_view"));
    EXPECT_TRUE(QFile::exists(QString::fromStdString(h.file)));
    // The cookie file has to last as long as the download that reads it, and it is deleted only
    // when the hand-off ends.
    handOffs[0]->done.resolve();
    clock->runPending();
    EXPECT_FALSE(QFile::exists(QString::fromStdString(h.file)));
}

TEST(HandOffAgent, OnlyAUsableTextOfThePageIsPassedOn) {
    struct Case {
        const char* reply;
        const char* want;
    } cases[] = {
        {R"("Mozilla/5.0 Page")", "Mozilla/5.0 Page"},
        {R"("  spaced  ")", "spaced"},
        {R"("A
X-Injected: 1")", ""},  // a header line of its own
        {R"("tab	here")", ""},
        {"null", ""},
        {"42", ""},
        {R"("")", ""},
        {"not json", ""},
    };
    // The reply is the JSON text a script call returns. Only a string with something in it counts,
    // and it is trimmed; a line break or tab inside it, a number, null or broken JSON gives an
    // empty result.
    for (const auto& c : cases) EXPECT_EQ(usableUserAgent(c.reply), c.want) << c.reply;
    // At 1025 characters the text is refused outright, not cut short.
    EXPECT_EQ(usableUserAgent("\"" + std::string(1025, 'a') + "\""), "");
}

TEST_F(BrowserStateTest, TwoHandOffsShareTheFileUntilBothEnd) {
    make();
    auto& v = view(0);
    v.spec.events.onLoadStart(std::string("https://a.test/"));
    spawn(st->_downloadCurrentVideo());
    clock->runPending();
    v.devToolsResult = R"({"cookies":[{"name":"n","value":"2","domain":"a.test"}]})";
    spawn(st->_downloadCurrentVideo());
    clock->runPending();
    ASSERT_EQ(handOffs.size(), 2u);
    const QString path = QString::fromStdString(handOffs[0]->file);
    // The second hand-off rewrote the shared file with the newer cookie. The fields that cookie
    // lacks take defaults: path /, not secure, and expiry 0.
    EXPECT_EQ(handOffs[1]->fileText, "# Netscape HTTP Cookie File\n.a.test\tTRUE\t/\tFALSE\t0\tn\t2\n");
    handOffs[0]->done.resolve();
    clock->runPending();
    // The first download has ended but the second may still be reading, so the file goes only with
    // the last user.
    EXPECT_TRUE(QFile::exists(path));
    handOffs[1]->done.resolve();
    clock->runPending();
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(BrowserStateTest, HandOffWithoutAViewAndPageFetchesAfterClose) {
    make();
    st->_newTab(std::string("https://b.test/"));  // no view yet
    spawn(st->_downloadCurrentVideo());
    clock->runPending();
    ASSERT_EQ(handOffs.size(), 1u);
    // With no view there is nothing to ask for cookies or an agent. The hand-off still goes ahead
    // with an empty header, a cookie file holding just its heading line, and the fallback agent.
    EXPECT_EQ(handOffs[0]->header, "");
    EXPECT_EQ(handOffs[0]->fileText, "# Netscape HTTP Cookie File\n");
    EXPECT_EQ(handOffs[0]->agent, BrowserScreenState::kFallbackUserAgent);
    EXPECT_EQ(handOffs[0]->title, "video");

    // The in-page fetches use the tab's view and answer null once it is closed.
    auto& v = view(st->tabs().current());
    spawn(st->_downloadCurrentVideo());
    clock->runPending();
    v.asyncResult = R"("aGk=")";
    auto got = std::make_shared<std::optional<std::string>>();
    std::int64_t cap = 4096;
    // Runs one page fetch to its end and returns the answer. It reads cap by reference, so the
    // change below applies to later calls, and it empties the holder first so that an old answer
    // cannot be taken for a new one.
    auto run = [&](PageFetch f) {
        got->reset();
        spawn([](Task<std::optional<std::string>> t, std::shared_ptr<std::optional<std::string>> o) -> Task<void> {
            *o = co_await t;
        }(f("https://b.test/x", cap), got));
        clock->runPending();
        return *got;
    };
    // The page is told what the fetcher may take (never above its own ceiling).
    EXPECT_EQ(run(handOffs[1]->b64), "aGk=");
    EXPECT_EQ(v.calls().back().args, R"({"cap":4096,"u":"https://b.test/x"})");
    // Far above what either fetch allows, so the page is given the ceiling instead: 268435456
    // bytes (256 MiB) for base64 and 16777216 (16 MiB) for text. The 4096 before it was below the
    // ceiling and went through unchanged.
    cap = std::int64_t{1} << 40;
    EXPECT_EQ(run(handOffs[1]->b64), "aGk=");
    EXPECT_EQ(v.calls().back().args, R"({"cap":268435456,"u":"https://b.test/x"})");
    EXPECT_EQ(run(handOffs[1]->text), "aGk=");
    EXPECT_EQ(v.calls().back().args, R"({"cap":16777216,"u":"https://b.test/x"})");
    v.asyncResult = "null";
    EXPECT_EQ(run(handOffs[1]->text), std::nullopt);
    // Valid JSON but not a string, so it counts as no answer, just like null.
    v.asyncResult = "5";
    EXPECT_EQ(run(handOffs[1]->text), std::nullopt);
    st->_closeTab(st->selected()->id);
    // The hand-off can outlive its tab. The fetch it holds stays callable and must look for the
    // view again on each call instead of keeping hold of it.
    EXPECT_EQ(run(handOffs[1]->b64), std::nullopt);
}

TEST_F(BrowserStateTest, EventsAfterDisposalChangeNothing) {
    make();
    auto& v = view(0);
    // Copies, because the view may go together with the state. The callbacks can still be called
    // after that and have to notice that their state is gone.
    auto events = v.spec.events;
    auto handler = v.handlers.at("qxvideo");
    st.reset();
    clock->runPending();
    handler(R"(["https://cdn.test/a.m3u8"])");
    const int redraws = surface.redraws;
    events.onTitleChanged(std::string("x"));
    EXPECT_EQ(surface.redraws, redraws);
    // Disposal alone restores the title bar, without _exit() having run.
    EXPECT_EQ(wm.titleBar, TitleBarStyle::Normal);
}

TEST_F(BrowserStateTest, QxdlMessagesReachTheDownloaderAndFindNoTask) {
    make();
    auto& v = view(0);
    // No task has id 7, so the data and the error find no receiver, and the empty argument list
    // names none. Messages like these must neither fail nor create a task.
    v.handlers.at("qxdl")(R"([{"id":7,"b64":"aGk="}])");
    v.handlers.at("qxdl")(R"([{"id":7,"err":"x"}])");
    v.handlers.at("qxdl")("[]");
    EXPECT_TRUE(dl.videos->tasks().empty());
}

}  // namespace
}  // namespace qx::browser
