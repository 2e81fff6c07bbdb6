// The browser page's opening, tabs, window handling, navigation, popups, the
// VPN banner and every way of leaving. Web views: BrowserWebViews.cpp; the
// video hand-off: VideoHandOff.cpp.
#include "app/core/browser/BrowserScreenState.h"

#include "base/async/Combinators.h"
#include "app/core/browser/AddressRule.h"
#include "app/core/browser/PageScripts.h"
#include "app/core/browser/Quietly.h"
#include "app/core/config/Deployment.h"
#include "app/core/download/DownloadFolders.h"
#include "app/core/i18n/Translate.h"
#include "app/core/startup/DiagLog.h"
#include "app/core/telemetry/Analytics.h"

#include <exception>

namespace qx::browser {

namespace {

// The listener is told even when there is no window, and a window that refuses the style is
// ignored. tell refers to a member of the screen, and the destructor spawns this task too, so tell
// must not be used after the co_await.
Task<void> setTitleBar(WindowManager* window, const std::function<void(TitleBarStyle)>& tell, bool hidden) {
    const TitleBarStyle style = hidden ? TitleBarStyle::Hidden : TitleBarStyle::Normal;
    if (tell) tell(style);
    if (!window) co_return;
    try {
        co_await window->setTitleBarStyle(style);
    } catch (...) {
    }
}

// Cache, then session cookies, then every cookie; a failed step does not stop the next.
Task<void> wipeSession(std::shared_ptr<WebViewSession> session) {
    // Null when open() got no session. The pointer is held by value, so the session lives until
    // the last step even if the page is gone by then.
    if (!session) co_return;
    try {
        co_await session->clearCache();
    } catch (...) {
    }
    try {
        co_await session->removeSessionCookies();
    } catch (...) {
    }
    try {
        co_await session->deleteAllCookies();
    } catch (...) {
    }
}

DiagLog& browserDiagLog() {
    // Created at first use and never deleted, so it can still be written to while other statics
    // are destroyed at exit.
    static DiagLog* log =
        new DiagLog(DiagLog::defaultMarkerPath(), DiagLog::defaultLogPath(), [] { return Clock::instance().nowMs(); });
    return *log;
}

}  // namespace

BrowserWindowMemory& BrowserWindowMemory::instance() {
    static BrowserWindowMemory* m = new BrowserWindowMemory;  // for the life of the run
    return *m;
}

// Dependencies left empty get the application's own ones here. The window and the web view source
// have no default and may stay null, which is why the code below tests for them.
BrowserScreenState::BrowserScreenState(BrowserDeps deps, BrowserSurface& surface)
    : deps_(std::move(deps)), surface_(surface), clock_(deps_.clock ? *deps_.clock : Clock::instance()) {
    if (!deps_.downloads) deps_.downloads = &DownloadManager::instance();
    if (!deps_.videos) deps_.videos = &VideoDownloader::instance();
    // Both write the one download folder: each hears what the other holds there.
    deps_.downloads->setClaims(deps_.videos);
    deps_.videos->setClaims(deps_.downloads);
    if (!deps_.videoDownload) {
        // The lambda captures the downloader and not this, so a copy of the function does not
        // depend on the screen.
        VideoDownloader* v = deps_.videos;
        deps_.videoDownload = [v](std::string h, std::string f, std::string p, std::string r, std::string t,
                                  std::string a, std::vector<std::string> m, PageFetch b, PageFetch x) {
            return v->download(std::move(h), std::move(f), std::move(p), std::move(r), std::move(t), std::move(a),
                               std::move(m), std::move(b), std::move(x));
        };
    }
    if (deps_.tempFolder.empty()) deps_.tempFolder = DownloadFolders{}.withDefaults().temp;
    if (deps_.builtInHome.empty()) deps_.builtInHome = Deployment::current().browserHome;
    if (!deps_.diag) deps_.diag = [](const std::string& m) { browserDiagLog().message(m); };
    if (!deps_.logScreen) deps_.logScreen = [](const std::string& n) { Analytics::logScreen(n); };
    if (!deps_.logConnectTap) deps_.logConnectTap = [](const std::string& n) { Analytics::logConnectTap(n); };
}

// Coroutines and callbacks copy life_ and test it after a wait. Setting it false first makes those
// that resume later stop before they touch a member that is gone. The two tasks spawned here get
// what they need as arguments for the same reason.
BrowserScreenState::~BrowserScreenState() {
    *life_ = false;
    if (deps_.window && windowWatch_) deps_.window->stateChanged.disconnect(windowWatch_);
    spawn(setTitleBar(deps_.window, deps_.fullTitleBar, false), "browser title bar");
    // Views go before their session; the wipe keeps the session until it is done.
    for (const auto& tab : tabs_.tabs()) {
        tab->controller = nullptr;
        tab->view.reset();
    }
    tabs_.clear();
    spawn(wipeSession(session_), "browser wipe");
}

// A diagnostic sink that throws must not break the action being logged.
void BrowserScreenState::_diag(const std::string& message) const {
    try {
        deps_.diag(message);
    } catch (...) {
    }
}

// Starts the action and returns at once, with neither a result nor an error for the caller. Two
// calls in a row, as in open(), may therefore interleave at their awaits.
void BrowserScreenState::_safe(Task<void> action) { spawn(detail::quietly(std::move(action)), "browser action"); }

// A missing view or a failed query counts as false, so _onBack() goes on to close the tab or leave
// rather than fail.
Task<bool> BrowserScreenState::_safeCanBack(WebViewController* c) {
    if (!c) co_return false;
    try {
        const bool b = co_await c->canGoBack();
        co_return b;
    } catch (...) {
        co_return false;
    }
}

Task<bool> BrowserScreenState::_safeCanFwd(WebViewController* c) {
    if (!c) co_return false;
    try {
        const bool b = co_await c->canGoForward();
        co_return b;
    } catch (...) {
        co_return false;
    }
}

// ---- opening ----

void BrowserScreenState::open() {
    if (opened_) return;
    opened_ = true;
    deps_.logScreen("browser");
    _diag("=== browser OPEN ===");
    // A session that cannot be opened is only logged: session_ stays null, which wipeSession()
    // accepts, and the page opens all the same.
    if (deps_.webView) {
        try {
            session_ = deps_.webView->openSession();
        } catch (const std::exception& e) {
            _diag(std::string("webview unavailable: ") + e.what());
        }
    }
    spawn(_bootClean(), "browser boot");
    _safe(_setWinTitleBar(true));
    _safe(_enlargeWindowForBrowser());
    if (deps_.window) {
        // Maximised or restored by any road (the caption, Win+Up, Snap): the mark follows.
        const Life life = life_;
        windowWatch_ = deps_.window->stateChanged.connect([this, life](WindowState s) {
            // A minimised window keeps its last mark, and a state that leaves maximized as it was
            // causes no redraw.
            if (!*life || s.minimized || s.maximized == windowMaximized_) return;
            windowMaximized_ = s.maximized;
            surface_.redraw();
        });
    }
    // The watch reports changes only, so the state at opening is asked for once here.
    refreshWindowState();
    dependenciesChanged();
}

void BrowserScreenState::dependenciesChanged() {
    // Only the first call has an effect, so a later change of the ad-block switch is not picked up
    // here.
    if (depsDone_) return;
    depsDone_ = true;
    auto a = app();
    if (a && a->adBlock() && a->canUseAdBlock()) blockList_ = a->adblockUrls();
    userScripts_.clear();
    auto script = [](std::string source) {
        UserScript s;
        s.source = std::move(source);
        return s;  // document start, every frame, every origin, the page's world
    };
    // The blocking script goes in front of the base scripts and is left out when the list is
    // empty. Tabs that already have a controller get the blocking applied separately below.
    if (!blockList_.empty()) userScripts_.push_back(script(adBlockJs(blockList_)));
    for (auto& s : _baseScripts()) userScripts_.push_back(script(std::move(s)));
    for (const auto& tab : tabs_.tabs())
        if (tab->controller) spawn(_applyWinAdblock(tab->controller), "browser blocking");
}

std::vector<std::string> BrowserScreenState::_baseScripts() { return {snifferJs()}; }

Task<void> BrowserScreenState::_wipe() { return wipeSession(session_); }

// The first tab waits for the wipe, so its page does not load while older cache and cookies are
// still being deleted. Without a session the wipe ends at once and the tab still appears.
Task<void> BrowserScreenState::_bootClean() {
    const Life life = life_;
    co_await _wipe();
    if (!*life) co_return;
    tabs_.add(std::nullopt, std::nullopt);
    booted_ = true;
    _syncAddr();
    surface_.redraw();
}

// ---- window ----

Task<void> BrowserScreenState::_setWinTitleBar(bool hidden) {
    return setTitleBar(deps_.window, deps_.fullTitleBar, hidden);
}

// Saves the application's size and position, then gives the window those of the last browser
// visit, or kBrowserSize when there was none. A maximised window is left alone and nothing is
// saved, so _restoreWindowSize() then has nothing to put back.
Task<void> BrowserScreenState::_enlargeWindowForBrowser() {
    WindowManager* w = deps_.window;
    if (!w) co_return;
    const Life life = life_;
    try {
        const bool maximized = co_await w->isMaximized();
        if (maximized) co_return;
        const Size size = co_await w->getSize();
        const Point pos = co_await w->getPosition();
        if (*life) {
            savedSize_ = size;
            savedPos_ = pos;
        }
        const auto& memory = BrowserWindowMemory::instance();
        const Size target = memory.lastBrowserSize.value_or(kBrowserSize);
        const std::optional<Point> at = memory.lastBrowserPos;
        co_await w->setSize(target);
        if (at) co_await w->setPosition(*at);
    } catch (...) {
        // The window stays as it is.
    }
}

Task<void> BrowserScreenState::_restoreWindowSize() {
    WindowManager* w = deps_.window;
    if (!w) co_return;
    // Copied before the first await, because the page may be gone when they are used.
    const std::optional<Size> size = savedSize_;
    const std::optional<Point> pos = savedPos_;
    try {
        const bool maximized = co_await w->isMaximized();
        if (maximized) co_return;
        const Size now = co_await w->getSize();
        const Point at = co_await w->getPosition();
        auto& memory = BrowserWindowMemory::instance();
        // Remembered before the window goes back to its old size. The memory outlives this page,
        // so the next one opens where this one was left; a window that is maximised on leaving
        // changes nothing here.
        memory.lastBrowserSize = now;
        memory.lastBrowserPos = at;
        if (size) co_await w->setSize(*size);
        if (pos) co_await w->setPosition(*pos);
    } catch (...) {
    }
}

namespace {
Task<void> toggleMaximize(WindowManager* w) {
    const bool maximized = co_await w->isMaximized();
    if (maximized)
        co_await w->unmaximize();
    else
        co_await w->maximize();
}

}  // namespace

void BrowserScreenState::_toggleMaximize() {
    if (deps_.window) _safe(toggleThenLook());
}

Task<void> BrowserScreenState::toggleThenLook() {
    const Life life = life_;
    co_await toggleMaximize(deps_.window);
    // Asks the window again instead of flipping the mark, since the system may not have carried
    // out the change.
    if (*life) refreshWindowState();
}

void BrowserScreenState::refreshWindowState() {
    if (deps_.window) _safe(lookAtWindow());
}

Task<void> BrowserScreenState::lookAtWindow() {
    const Life life = life_;
    const bool now = co_await deps_.window->isMaximized();
    // The stateChanged watch may have handled the same change during the wait; then there is
    // nothing left to redraw.
    if (!*life || now == windowMaximized_) co_return;
    windowMaximized_ = now;
    surface_.redraw();
}

void BrowserScreenState::minimize() {
    if (deps_.window) _safe(deps_.window->minimize());
}

void BrowserScreenState::startDragging() {
    if (deps_.window) _safe(deps_.window->startDragging());
}

// ---- tabs ----

void BrowserScreenState::_newTab(std::optional<std::string> url, std::optional<int> windowId) {
    // At the tab limit the request is dropped without a message.
    if (tabs_.full()) return;
    // Worked out before url is moved away. Only a tab with neither a URL nor a popup's window id
    // takes the address focus, one frame later so that the redraw comes first.
    const bool blank = !url && !windowId;
    tabs_.add(std::move(url), windowId);
    _syncAddr();
    surface_.redraw();
    if (blank) {
        const Life life = life_;
        surface_.afterNextFrame([this, life] {
            if (*life) surface_.focusAddress(true);
        });
    }
}

// Does not wait for the page. The try is for a call that throws before it has returned a task;
// quietly() only gets the task itself.
void BrowserScreenState::startClearing(WebViewController* c) {
    if (!c) return;
    try {
        spawn(detail::quietly(c->evaluateJavascript(storageClearJs())), "browser storage");
    } catch (...) {
    }
}

// Members are destroyed last to first, so the order of these two lets the view go before its
// session even if the task is dropped midway.
struct BrowserScreenState::Retiring {
    std::shared_ptr<WebViewSession> session;  // outlives the view
    std::unique_ptr<WebViewController> view;
};

// Gives the page up to kRetireMs to clear its storage, then destroys the view whether it answered
// or not. Everything it needs comes in as arguments, so it can finish after the screen is gone.
Task<void> BrowserScreenState::retireAfterClearing(std::shared_ptr<Retiring> r, Clock* clock) {
    try {
        Task<std::string> eval = r->view->evaluateJavascript(storageClearJs());
        co_await withTimeout(*clock, std::move(eval), kRetireMs);
    } catch (...) {
    }
    r->view.reset();
    r->session.reset();
}

void BrowserScreenState::retireView(std::unique_ptr<WebViewController> view) {
    if (!view) return;
    // The surface lets go while the view surely exists; from the spawn on, the view belongs to the
    // task.
    surface_.releaseView(*view);
    auto r = std::make_shared<Retiring>();
    r->session = session_;
    r->view = std::move(view);
    spawn(retireAfterClearing(r, &clock_), "browser tab close");
}

// An id that is no longer there is ignored. Closing the last tab leaves the browser through
// _exit().
void BrowserScreenState::_closeTab(int id) {
    const int i = tabs_.indexOf(id);
    if (i < 0) return;
    auto tab = tabs_.remove(id);
    downloadGate_.forget(id);
    // The storage-clearing script runs before the view goes; the page shows no more.
    tab->controller = nullptr;
    if (tab->view) retireView(std::move(tab->view));
    if (!tabs_.empty()) {
        _syncAddr();
        surface_.redraw();
    } else {
        surface_.redraw();
        spawn(_exit(), "browser exit");
    }
}

void BrowserScreenState::_selectTab(int index) {
    tabs_.select(index);
    _syncAddr();
    surface_.redraw();
}

void BrowserScreenState::_reorderTab(int from, int to) {
    if (tabs_.reorder(from, to)) surface_.redraw();
}

void BrowserScreenState::_syncAddr() {
    // With no tab selected, the address text stays as it was.
    if (Tab* t = tabs_.selected()) {
        addr_ = t->url;
        surface_.addressChanged();
    }
}

// ---- navigation ----

std::string BrowserScreenState::homeUrl() const {
    auto a = app();
    // The qualifier is needed, as this member hides the free function of the same name. Without an
    // application state the configured page is empty, which gives the built-in one.
    return browser::homeUrl(a ? a->browserHome() : std::string(), deps_.builtInHome);
}

void BrowserScreenState::navigateSelected(const std::string& url) {
    surface_.unfocusAddress();
    Tab* tab = tabs_.selected();
    if (!tab) return;
    tab->navigated = true;
    surface_.redraw();
    if (tab->controller) _safe(tab->controller->loadUrl(url));
}

void BrowserScreenState::_go(const std::string& text) {
    // Blank input gives no URL, and then focus, tab and page stay untouched.
    if (auto url = addressRuleUrl(text)) navigateSelected(*url);
}

void BrowserScreenState::_goHome() { navigateSelected(homeUrl()); }

void BrowserScreenState::goBack() {
    if (Tab* t = tabs_.selected(); t && t->controller) _safe(t->controller->goBack());
}

void BrowserScreenState::goForward() {
    if (Tab* t = tabs_.selected(); t && t->controller) _safe(t->controller->goForward());
}

void BrowserScreenState::reload() {
    if (Tab* t = tabs_.selected(); t && t->controller) _safe(t->controller->reload());
}

// Uses the monotonic clock, so a change of the system time does not disturb the time given to the
// popup rule.
bool BrowserScreenState::_allowPopup() { return popups_.allow(clock_.monotonicMs(), tabs_.size(), kMaxTabs); }

// ---- leaving ----

Task<void> BrowserScreenState::_exit() {
    // Runs once, though both requestExit() and the closing of the last tab may ask for it. Storage
    // clearing is started while the views still exist, and the window gets its title bar and size
    // back before the page is removed.
    if (exiting_) co_return;
    exiting_ = true;
    const Life life = life_;
    for (const auto& tab : tabs_.tabs()) startClearing(tab->controller);
    co_await _setWinTitleBar(false);
    if (!*life) co_return;
    co_await _restoreWindowSize();
    if (!*life) co_return;
    // Taken out beforehand because no member may be used after removePage().
    auto session = session_;
    surface_.removePage();  // may end this object
    spawn(wipeSession(std::move(session)), "browser wipe");
}

void BrowserScreenState::requestExit() { spawn(_exit(), "browser exit"); }

// Clears the tabs one after another, each held to kRetireMs, so three silent pages cost at most
// three times that, plus kClearWaitMs at the end.
Task<void> BrowserScreenState::_clearLiveTabs() {
    const Life life = life_;
    Clock* clock = &clock_;  // read once: the state may be gone after any await
    // Weak pointers, so a tab closed during the waits is skipped and not kept alive by this list.
    std::vector<std::weak_ptr<Tab>> live;
    for (const auto& tab : tabs_.tabs())
        if (tab->controller) live.push_back(tab);
    for (const auto& weak : live) {
        auto tab = weak.lock();
        if (!*life || !tab || !tab->controller) continue;
        WebViewController* c = tab->controller;
        // A page that never answers holds back no more than closing its tab does.
        try {
            co_await withTimeout(*clock, c->evaluateJavascript(storageClearJs()), kRetireMs);
        } catch (...) {
        }
        // The tab may have lost or changed its controller during the wait, and then c may point to
        // a view that is gone.
        if (!*life || tab->controller != c) continue;
        _safe(c->clearHistory());
    }
    // The history calls above are not awaited; the pause gives them time to run, and is left out
    // when there was no live tab.
    if (!*life || live.empty()) co_return;
    co_await delay(*clock, kClearWaitMs);
}

// Tries the mildest step first: close the downloads page, go back in the tab, close one of several
// tabs. Only the last tab gives true, after the clearing and the wipe, and only if the page still
// exists.
Task<bool> BrowserScreenState::_onBack() {
    const Life life = life_;
    if (downloadsOpen_) {
        closeDownloads();
        co_return false;
    }
    Tab* tab = tabs_.selected();
    WebViewController* c = tab ? tab->controller : nullptr;
    const bool back = co_await _safeCanBack(c);
    if (!*life) co_return false;
    if (back) {
        Tab* now = tabs_.selected();
        // Another tab may have been selected while the view was asked, and only the view that was
        // asked may go back.
        if (now && now->controller == c) _safe(c->goBack());
        co_return false;
    }
    if (tabs_.size() < 2) {
        // From here on _exit() does nothing, so it cannot start a second way out during the waits
        // below.
        exiting_ = true;
        auto session = session_;
        co_await _clearLiveTabs();
        co_await wipeSession(session);  // the session outlives the page: wiped either way
        co_return *life;
    }
    if (Tab* t = tabs_.selected()) _closeTab(t->id);
    co_return false;
}

// ---- downloads page ----

void BrowserScreenState::_openDownloads() {
    // The page shows at once; the list is read from disk behind it.
    downloadsOpen_ = true;
    surface_.redraw();
    spawn(deps_.downloads->loadFromDisk(), "browser downloads");
}

void BrowserScreenState::closeDownloads() {
    downloadsOpen_ = false;
    surface_.redraw();
}

// An exception becomes an answer text like any other failure. The caller gets the answer in each
// case, but the message is shown only while the page exists.
Task<std::optional<std::string>> BrowserScreenState::_openDownload(DownloadManager::ItemPtr item) {
    const Life life = life_;
    std::optional<std::string> answer;
    try {
        answer = co_await deps_.downloads->open(std::move(item));
    } catch (const std::exception& e) {
        answer = e.what();
    }
    // The person's own no to a program is no failure to report.
    if (answer && *answer != DownloadManager::kDeclined && *life) _snack(std::string(tr("dl_open_fail")));
    co_return answer;
}

// ---- VPN banner ----

bool BrowserScreenState::vpnBannerShown() const {
    auto a = app();
    // Without an application state the banner shows, as it does in every state but on.
    return !a || a->conn() != VpnConn::on;
}

bool BrowserScreenState::adBlockActive() const {
    auto a = app();
    return a && a->adBlock() && a->canUseAdBlock();
}

Task<void> BrowserScreenState::_quickConnectVpn() {
    auto a = app();
    // Any state but off is left alone, so a tap does not disturb a connection that is up or being
    // made.
    if (!a || a->conn() != VpnConn::off) co_return;
    const Life life = life_;
    deps_.logConnectTap("browser");
    a->beginConnecting();
    // Read after beginConnecting(), so that it stands for this attempt. If the person cancels or
    // starts anew during the search, connectStillWanted(g) can tell, and the server found is
    // dropped.
    const int g = a->gen();
    std::optional<ServerModel> server = co_await a->pickBestServer();
    // Whether or not the page still exists, the attempt belongs to the application state.
    if (!a->connectStillWanted(g)) co_return;
    if (!server)
        a->abortConnecting(std::string(tr("no_server")));
    else
        a->connect(std::move(*server));
}

}  // namespace qx::browser
