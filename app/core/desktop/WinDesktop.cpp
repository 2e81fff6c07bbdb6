/*
 * Moves one window between full, flyout and hidden by awaiting chains of window-manager calls.
 * Each switch takes a ticket from st_, runs its chain under a time bound and ends the transition;
 * the chains check the ticket between awaits, so an overtaken one stops early. Blur, focus, close
 * and tray events are connected in listen() and start these switches as spawned tasks. The tray
 * menu is built from the hooks' answers, the autostart flag and the language, and is set again
 * when that state changes. configure() has to run before the first instance(), and init() before
 * the tray reacts.
 */
#include "app/core/desktop/WinDesktop.h"

#include "base/async/Combinators.h"
#include "app/core/desktop/TrayKeepAlive.h"
#include "app/core/desktop/WinFlyoutGeometry.h"
#include "app/core/i18n/Languages.h"
#include "app/core/telemetry/Analytics.h"
#include "app/core/telemetry/WinTelemetry.h"
#include "platform/ports/PluginRegistrar.h"

#include <QCoreApplication>

namespace qx {

namespace {
WinDesktopDeps& pendingDeps() {
    // The slot that configure() fills. The first instance() moves it out, so a later configure()
    // does not reach the instance already made.
    static WinDesktopDeps deps;
    return deps;
}

// A free coroutine rather than a coroutine lambda: the pointer and the delay are copied into its
// own frame and do not depend on a closure that may be gone when it resumes.
Task<void> waitMs(Clock* clock, std::int64_t ms) { co_await delay(*clock, ms); }

// Owns the WinAutostart it forwards to. That one keeps a reference to the runner, so the runner
// must outlive this object.
class WinAutostartControl final : public AutostartControl {
public:
    explicit WinAutostartControl(ProcessRunner& runner) : a_(runner, WinAutostart::Env::current()) {}
    Task<bool> isEnabled() override { return a_.isEnabled(); }
    Task<bool> enable() override { return a_.enable(); }
    Task<bool> disable() override { return a_.disable(); }
    Task<DiCuRun> migrateLegacyRun() override { return a_.migrateLegacyRun(); }

private:
    WinAutostart a_;
};
}  // namespace

std::unique_ptr<AutostartControl> autostartControl(ProcessRunner& runner) {
    return std::make_unique<WinAutostartControl>(runner);
}

WinDesktop::WinDesktop(WinDesktopDeps deps) : deps_(std::move(deps)) {}

WinDesktop& WinDesktop::instance() {
    static WinDesktop* one = new WinDesktop(std::move(pendingDeps()));  // process-wide, never freed
    return *one;
}

void WinDesktop::configure(WinDesktopDeps deps) { pendingDeps() = std::move(deps); }

std::string WinDesktop::defaultIconPath() {
    // Before a QCoreApplication exists there is no program folder to ask for, and the path becomes
    // relative to the working directory: ./data/ui_assets/assets/tray_icon.ico.
    const std::string base =
        QCoreApplication::instance() ? QCoreApplication::applicationDirPath().toStdString() : std::string(".");
    return base + "/data/ui_assets/assets/tray_icon.ico";
}

void WinDesktop::clearHooks() {
    onQuickConnect = nullptr;
    onDisconnect = nullptr;
    isConnected = nullptr;
    isAutoConnect = nullptr;
    onSetAutoConnect = nullptr;
    onOpenPage = nullptr;
}

// A window given in the deps wins; otherwise the registrar is asked on every call and nothing is
// cached. tray() and displays() work the same way.
WindowManager& WinDesktop::window() {
    if (deps_.window) return *deps_.window;
    return PluginRegistrar::instance().require<WindowManager>(plugin_names::kWindowManager);
}
// For callers that can do without a window: they test the result for null.
WindowManager* WinDesktop::maybeWindow() const {
    if (deps_.window) return deps_.window;
    return PluginRegistrar::instance().find<WindowManager>(plugin_names::kWindowManager);
}
Tray& WinDesktop::tray() {
    if (deps_.tray) return *deps_.tray;
    return PluginRegistrar::instance().require<Tray>(plugin_names::kTray);
}
DisplayList& WinDesktop::displays() {
    if (deps_.displays) return *deps_.displays;
    return PluginRegistrar::instance().require<DisplayList>(plugin_names::kDisplayList);
}
AutostartControl& WinDesktop::autostart() {
    // Made once and kept. If the factory answers null, nothing is stored and the next call tries
    // again; the throw below is caught by setAutoStart and _napTuKhoiDong.
    if (!autostart_ && deps_.makeAutostart) autostart_ = deps_.makeAutostart();
    if (!autostart_) throw std::runtime_error("no autostart task on this platform");
    return *autostart_;
}
Clock& WinDesktop::clock() const { return deps_.clock ? *deps_.clock : Clock::instance(); }

void WinDesktop::event(const std::string& name, const EventParams& params) {
    if (deps_.event)
        deps_.event(name, params);
    else
        Analytics::event(name, params);
}

std::uint64_t WinDesktop::onModeChanged(std::function<void(WinWindowMode)> listener) {
    // Ids count up from 1 and a removed one is not handed out again.
    modeListeners_.emplace_back(++nextListener_, std::move(listener));
    return nextListener_;
}
void WinDesktop::removeModeListener(std::uint64_t id) {
    std::erase_if(modeListeners_, [id](const auto& p) { return p.first == id; });
}

void WinDesktop::setMode(WinWindowMode m) {
    if (mode_ == m) return;
    // Stored before the listeners run, so mode() already answers the new mode inside them. A
    // listener that another one removes during this round is still called, from the copy.
    mode_ = m;
    auto copy = modeListeners_;  // a listener may remove itself
    for (auto& [id, l] : copy) l(m);
}

namespace {
Task<void> tellWindowState(WindowManager* wm, std::function<void(WindowState)> listener) {
    try {
        const WindowState now = co_await wm->windowState();
        listener(now);
    } catch (...) {
        // the next change tells it
    }
}
}  // namespace

std::uint64_t WinDesktop::watchWindowState(std::function<void(WindowState)> listener) {
    WindowManager* wm = maybeWindow();
    if (!wm || !listener) return 0;
    // Connected before the first read is started, so a change that comes during the read still
    // reaches the listener.
    const std::uint64_t id = wm->stateChanged.connect(listener);
    spawn(tellWindowState(wm, std::move(listener)), "window state");
    return id;
}

void WinDesktop::unwatchWindowState(std::uint64_t id) {
    // Id 0, the answer of watchWindowState without a window or listener, does nothing here.
    if (WindowManager* wm = id ? maybeWindow() : nullptr) wm->stateChanged.disconnect(id);
}

Task<void> WinDesktop::boundPlugin(Task<void> steps) {
    // The bound ends the waiting, not the chain. A late chain may therefore resume after its
    // caller has moved on, which is one reason for the ticket checks between its steps.
    const bool finished = co_await withTimeout(clock(), std::move(steps), kPluginBoundMs);
    if (!finished) throw PluginTimeout();
}

// ---- window modes ----

Task<void> WinDesktop::openFull() {
    const int ticket = st_.beginTransition();
    const bool chrome = st_.flyoutChrome;
    // State and mode change before the first await, so the views are already told to draw the full
    // layout when the window is shown.
    st_.full();
    setMode(WinWindowMode::full);
    try {
        co_await boundPlugin(openFullChain(ticket, chrome));
    } catch (...) {
        // the bookkeeping stands; a frame not restored is tried again next time
    }
    // Reached after success, failure and timeout alike, since the catch lets nothing past.
    // onWindowClose acts only while no transition is in flight, so each begin needs its end.
    st_.endTransition();
}

Task<void> WinDesktop::openFullChain(int ticket, bool chrome) {
    // Without a window manager the host's own callback shows the window, and the frame and focus
    // steps are left out.
    if (!maybeWindow() && showWindow_) {
        showWindow_();
        co_return;
    }
    if (chrome) {
        // The flag is cleared only when every restoring step ran. After a false or a throw it
        // stays set, and the next openFull or hide tries the frame again.
        const bool restored = co_await _traKhungDayDu(ticket);
        if (restored) st_.flyoutChrome = false;
    }
    if (!alive(ticket)) co_return;
    co_await window().show();
    if (!alive(ticket)) co_return;
    co_await window().focus();
}

Task<void> WinDesktop::_hide(bool fromBlur) {
    const int ticket = st_.beginTransition();
    const bool chrome = st_.flyoutChrome;
    // The state counts the window as hidden at once, while the mode and its listeners follow only
    // after the window calls.
    st_.hidden(now(), fromBlur);
    try {
        co_await boundPlugin(hideChain(ticket, chrome));
    } catch (...) {
    }
    // The screens keep showing the flyout until the window is gone.
    if (alive(ticket)) setMode(WinWindowMode::hidden);
    st_.endTransition();
}

Task<void> WinDesktop::hideChain(int ticket, bool chrome) {
    // If a newer transition takes over during this await, flyoutChrome stays set and the frame is
    // left for a later switch to restore.
    co_await window().hide();
    if (!alive(ticket) || !chrome) co_return;
    // The frame comes back while the window is invisible.
    const bool restored = co_await _traKhungDayDu(ticket);
    if (restored) st_.flyoutChrome = false;
}

Task<void> WinDesktop::_openFlyout() {
    const int ticket = st_.beginTransition();
    // co_await is not allowed inside a catch handler, so the failure is only noted there and the
    // fallback runs after it.
    bool failed = false;
    try {
        co_await boundPlugin(openFlyoutChain(ticket));
    } catch (...) {
        failed = true;
    }
    std::exception_ptr fallbackError;
    // An overtaken flyout gets no fallback, or it would undo the switch that replaced it. openFull
    // takes a ticket of its own.
    if (failed && alive(ticket)) {
        // The person gets the full window instead.
        try {
            co_await openFull();
        } catch (...) {
            fallbackError = std::current_exception();
        }
    }
    // Ended before the rethrow, so that a failing fallback cannot leave the transition open.
    st_.endTransition();
    if (fallbackError) std::rethrow_exception(fallbackError);
}

Task<void> WinDesktop::openFlyoutChain(int ticket) {
    WindowManager& wm = window();
    // Remembers where the full window stood. With the flyout already open the bounds would be the
    // flyout's own, and the full window would later return at that size; a hidden window keeps the
    // bounds saved earlier.
    if (st_.mode != WinWindowMode::flyout) {
        const bool visible = co_await wm.isVisible();
        if (visible) {
            if (!alive(ticket)) co_return;
            const Rect bounds = co_await wm.getBounds();
            if (!alive(ticket)) co_return;
            savedBounds_ = bounds;
        }
    }
    // Worked out before any state changes, so a chain overtaken here leaves mode and frame as they
    // were.
    const Rect rect = co_await _flyoutRect();
    if (!alive(ticket)) co_return;
    st_.opened(now());
    setMode(WinWindowMode::flyout);
    // Set before the first frame call: if the chain stops halfway, the half-changed frame still
    // counts as one to restore.
    st_.flyoutChrome = true;
    co_await wm.setAsFrameless();
    if (!alive(ticket)) co_return;
    co_await wm.setSkipTaskbar(true);
    if (!alive(ticket)) co_return;
    co_await wm.setAlwaysOnTop(true);
    if (!alive(ticket)) co_return;
    // Frame, taskbar entry and bounds are settled before show(), so a hidden window does not
    // appear in its old shape first.
    co_await wm.setBounds(rect);
    if (!alive(ticket)) co_return;
    co_await wm.show();
    if (!alive(ticket)) co_return;
    co_await wm.focus();
    if (!alive(ticket)) co_return;
    // Counted only when every step ran and the ticket is still current.
    event("tray_flyout_open");
}

// Takes back the flyout's window settings. False means it was overtaken and the frame may be only
// partly restored; after the last step there is no check, since the frame is then complete.
Task<bool> WinDesktop::_traKhungDayDu(int ticket) {
    WindowManager& wm = window();
    co_await wm.setAlwaysOnTop(false);
    if (!alive(ticket)) co_return false;
    co_await wm.setSkipTaskbar(false);
    if (!alive(ticket)) co_return false;
    co_await wm.setTitleBarStyle(fullTitleBar_);
    if (!alive(ticket)) co_return false;
    // No bounds are saved when the flyout was opened from a window not yet seen, as after a start
    // with autostart: the full window then gets 1280 x 720 in the centre.
    if (!savedBounds_) {
        co_await wm.setSize({kFullWidth, kFullHeight});
        if (!alive(ticket)) co_return false;
        co_await wm.center();
    } else {
        // A copy, because another chain may replace savedBounds_ while setBounds is awaited.
        const Rect saved = *savedBounds_;
        co_await wm.setBounds(saved);
    }
    co_return true;
}

Task<void> WinDesktop::_toggleFlyout() {
    // The state decides from the time of the click, and may answer that the click is to be
    // ignored.
    switch (st_.onTrayClick(now())) {
        case TrayClickAction::openFlyout: co_await _openFlyout(); break;
        case TrayClickAction::hide: co_await _hide(false); break;
        case TrayClickAction::ignore: break;
    }
}

// Falls back in two steps: without icon bounds the displays are still used, and without displays
// the fixed fallback area is, with the icon if it is known.
Task<Rect> WinDesktop::_flyoutRect() {
    std::optional<Rect> icon;
    try {
        icon = co_await tray().bounds();
    } catch (...) {
        icon.reset();
    }
    try {
        const std::vector<Display> list = co_await displays().displays();
        co_return WinFlyoutGeometry::placeOnDisplays(list, icon);
    } catch (...) {
    }
    co_return WinFlyoutGeometry::place(icon, WinFlyoutGeometry::kFallbackArea);
}

void WinDesktop::onWindowBlur() {
    if (st_.shouldHideOnBlur(now())) spawn(_hide(true), "flyout blur");
}

void WinDesktop::onWindowFocus() {
    // The window came back by other means (a second launch brought it up).
    if (st_.handleFocusWhileHidden()) setMode(WinWindowMode::full);
}

void WinDesktop::onWindowClose() {
    // A close request that arrives during a transition is dropped.
    if (st_.inFlight == 0) spawn(closeRequested(), "window close");
}

Task<void> WinDesktop::closeRequested() {
    try {
        // While closing is prevented, the close button only hides the window. quit() lifts this
        // before it destroys the window.
        const bool prevent = co_await window().isPreventClose();
        if (prevent) co_await _hide(false);
    } catch (...) {
    }
}

// ---- start and end ----

Task<void> WinDesktop::initEarly(bool autostart) { co_await instance().init(autostart); }

Task<void> WinDesktop::init(bool autostart) {
    if (autostart) {
        // Done before the first await, so the mode is hidden from the start and not only once the
        // window is ready.
        st_.hidden(now(), false);
        setMode(WinWindowMode::hidden);
    }
    try {
        WindowManager& wm = window();
        co_await wm.ensureInitialized();
        co_await wm.waitUntilReadyToShow();
        co_await wm.setPreventClose(true);
        listen();
    } catch (...) {
        // ready_ stays false on this path: refresh() only counts, and neither the icon nor its
        // loops are started.
        co_return;  // never fails: without a window the application runs on
    }
    try {
        co_await _themIconKhay();
    } catch (...) {
        // At logon the notification area may not be up yet: the re-adds and the watch bring the icon.
    }
    ready_ = true;
    // The three tasks are spawned so that init() returns without waiting for the tray loops or the
    // autostart tools.
    if (autostart) spawn(_themLaiIconKhay(), "tray re-add");
    spawn(_canhIconKhay(), "tray watch");
    spawn(_napTuKhoiDong(), "autostart read");
}

void WinDesktop::listen() {
    // The handlers are not disconnected again, so connecting twice would handle each blur and
    // click twice.
    if (listening_) return;
    listening_ = true;
    WindowManager& wm = window();
    wm.blurred.connect([this] { onWindowBlur(); });
    wm.focused.connect([this] { onWindowFocus(); });
    wm.closeRequested.connect([this] { onWindowClose(); });
    Tray& t = tray();
    t.leftClicked.connect([this] { spawn(_toggleFlyout(), "tray click"); });
    t.rightClicked.connect([this] { spawn(onTrayIconRightMouseDown(), "tray menu"); });
    t.menuItemClicked.connect([this](std::string key) { spawn(onTrayMenuItemClick(std::move(key)), "tray item"); });
}

Task<void> WinDesktop::quit() {
    // Each step has its own try, so one that fails does not keep the later ones from running.
    try {
        if (onDisconnect) {
            Task<void> t = onDisconnect();
            co_await t;
        }
    } catch (...) {
    }
    try {
        if (deps_.flushTelemetry) {
            Task<void> t = deps_.flushTelemetry();
            co_await t;
        } else {
            co_await WinTelemetry::instance().flushWithin();
        }
    } catch (...) {
    }
    // Set before the icon is destroyed, or the keep-alive loops could take it for lost and add it
    // again.
    quitting_ = true;
    try {
        co_await tray().destroy();
    } catch (...) {
    }
    try {
        co_await window().setPreventClose(false);
    } catch (...) {
    }
    try {
        co_await window().destroy();
    } catch (...) {
    }
}

Task<void> WinDesktop::leaveTray() {
    quitting_ = true;
    try {
        co_await tray().destroy();
    } catch (...) {
    }
}

// ---- tray icon and menu ----

void WinDesktop::refresh() {
    ++refreshes_;
    if (ready_) spawn(_rebuildMenu(), "tray menu");
}

Task<void> WinDesktop::_rebuildMenu() {
    try {
        const bool connected = isConnected ? isConnected() : false;
        const bool autoConnect = isAutoConnect ? isAutoConnect() : false;
        // The language belongs to the compared state, because the labels depend on it as well.
        const TrayMenuState state{connected, autostartOn_, autoConnect, std::string(gLang())};
        if (!menuNeedsRebuild(lastMenu_, state)) co_return;
        // Kept before the await, so a second build with the same state sets nothing.
        lastMenu_ = state;
        co_await tray().setContextMenu(buildTrayMenu(state));
    } catch (...) {
        lastMenu_.reset();  // the next change builds again
    }
}

Task<void> WinDesktop::onTrayMenuItemClick(std::string key) {
    // Recorded before the action, so for the quit item it comes ahead of the telemetry flush in
    // quit().
    event("tray_action", EventParams{{"action", key}});
    if (key == tray_keys::kConnect) {
        try {
            if (onQuickConnect) {
                Task<void> t = onQuickConnect();
                co_await t;
            }
        } catch (...) {
        }
    } else if (key == tray_keys::kDisconnect) {
        try {
            if (onDisconnect) {
                Task<void> t = onDisconnect();
                co_await t;
            }
        } catch (...) {
        }
    } else if (key == tray_keys::kAutostart) {
        co_await setAutoStart(!autostartOn_);
    } else if (key == tray_keys::kAutoconnect) {
        try {
            if (onSetAutoConnect) {
                // Asked from the hook at the time of the click, not taken from the menu, which may
                // show an older value.
                const bool current = isAutoConnect ? isAutoConnect() : false;
                Task<void> t = onSetAutoConnect(!current);
                co_await t;
            }
        } catch (...) {
        }
    } else if (key == tray_keys::kShow) {
        co_await openFull();
    } else if (key == tray_keys::kQuit) {
        co_await quit();
        // The tray has been destroyed by now, so there is no menu to rebuild.
        co_return;
    }
    co_await _rebuildMenu();
}

Task<void> WinDesktop::onTrayIconRightMouseDown() {
    try {
        co_await tray().popUpContextMenu();
    } catch (...) {
    }
}

// Reads the result back instead of trusting the switch. If enable() returns without a throw but
// isEnabled() says false, autostartOn_ becomes false, the event carries ok 0 and the answer is
// false. When the switch throws, the old flag stays.
Task<bool> WinDesktop::setAutoStart(bool on) {
    bool switched = true;
    try {
        AutostartControl& a = autostart();
        if (on)
            co_await a.enable();
        else
            co_await a.disable();
    } catch (...) {
        switched = false;
    }
    if (switched) {
        try {
            const bool enabled = co_await autostart().isEnabled();
            autostartOn_ = enabled;
        } catch (...) {
        }
    }
    event("autostart_toggle", EventParams{{"on", on ? 1 : 0}, {"ok", autostartOn_ == on ? 1 : 0}});
    co_await _rebuildMenu();
    co_return autostartOn_;
}

Task<void> WinDesktop::_napTuKhoiDong() {
    try {
        AutostartControl& a = autostart();
        // Runs before isEnabled(), because the migration may itself create the task that is then
        // looked for.
        const DiCuRun moved = co_await a.migrateLegacyRun();
        if (moved != DiCuRun::khong)
            event("autostart_migrated", EventParams{{"enabled", moved == DiCuRun::xoaCuVaBat ? 1 : 0}});
        const bool enabled = co_await a.isEnabled();
        autostartOn_ = enabled;
        co_await _rebuildMenu();
    } catch (...) {
    }
}

Task<void> WinDesktop::_themIconKhay() {
    const std::string path = deps_.iconPath.empty() ? defaultIconPath() : deps_.iconPath;
    Tray& t = tray();
    co_await t.setIcon(path, TrayIconLook{kIconSize, TrayIconLook::Placement::left});
    co_await t.setToolTip(kToolTip);
    // An icon just added needs its menu even if the state is unchanged; with the old state kept,
    // _rebuildMenu would find nothing new and skip it.
    lastMenu_.reset();
    co_await _rebuildMenu();
}

Task<void> WinDesktop::destroyTrayIcon() { co_await tray().destroy(); }

// The keep-alive gets its steps as callbacks. quitting_ is read anew at each call, so it sees
// quit() and leaveTray() even when they come after the loop began.
Task<void> WinDesktop::_themLaiIconKhay() {
    co_await TrayKeepAlive::reAddTrayIcon([this] { return _themIconKhay(); }, [this] { return destroyTrayIcon(); },
                                          [this] { return !quitting_; },
                                          [this](std::int64_t ms) { return waitMs(&clock(), ms); });
}

Task<void> WinDesktop::_canhIconKhay() {
    // Without a native check the icon is reported as present each time, so the watch has no loss
    // to act on.
    std::function<bool()> exists = deps_.trayIconExists ? deps_.trayIconExists : [] { return true; };
    co_await TrayKeepAlive::watchTrayIcon(
        exists, [this] { return _themIconKhay(); }, [this] { return destroyTrayIcon(); },
        [this] { return !quitting_; }, [this](std::int64_t ms) { return waitMs(&clock(), ms); }, clock());
}

}  // namespace qx
