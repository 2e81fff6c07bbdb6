#pragma once
// The desktop shell: one process-wide instance that owns the window's mode (the
// full window, the flyout beside the tray icon, or hidden with only the icon),
// switches between the modes through the window-manager port, reacts to the
// window's blur, focus and close and to the tray icon's clicks, keeps the tray
// icon and its menu, and ends the application. It holds no application state:
// the boot view installs six hooks into it.
#include "base/async/Clock.h"
#include "base/async/Task.h"
#include "app/core/desktop/TrayMenu.h"
#include "app/core/desktop/WinAutostart.h"
#include "app/core/desktop/WinFlyoutState.h"
#include "app/core/desktop/WinWindowMode.h"
#include "app/core/telemetry/EventParams.h"
#include "platform/ports/DisplayList.h"
#include "platform/ports/Geometry.h"
#include "platform/ports/Tray.h"
#include "platform/ports/WindowManager.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace qx {

// What the desktop shell needs of the autostart task (WinAutostart in the application).
class AutostartControl {
public:
    virtual ~AutostartControl() = default;
    virtual Task<bool> isEnabled() = 0;
    virtual Task<bool> enable() = 0;
    virtual Task<bool> disable() = 0;
    virtual Task<DiCuRun> migrateLegacyRun() = 0;
};

// The autostart task of this program, run through the platform's process runner.
std::unique_ptr<AutostartControl> autostartControl(ProcessRunner& runner);

// A chain of window-manager steps that did not finish within its bound.
class PluginTimeout : public std::runtime_error {
public:
    PluginTimeout() : std::runtime_error("window manager did not answer within 10 s") {}
};

struct WinDesktopDeps {
    // nullptr: the plug-ins registered under their names, looked up when first needed.
    WindowManager* window = nullptr;
    Tray* tray = nullptr;
    DisplayList* displays = nullptr;
    Clock* clock = nullptr;  // nullptr: the process-wide clock
    // The native check that the icon is still in the notification area; empty: always there.
    std::function<bool()> trayIconExists;
    // Made on first use; empty: every switch of the autostart task fails.
    std::function<std::unique_ptr<AutostartControl>()> makeAutostart;
    std::string iconPath;  // empty: <exe dir>/data/ui_assets/assets/tray_icon.ico
    // Usage events; empty: Analytics::event.
    std::function<void(const std::string&, const EventParams&)> event;
    // Sends what telemetry still holds, briefly; empty: WinTelemetry's flushWithin.
    std::function<Task<void>()> flushTelemetry;
};

class WinDesktop {
public:
    static constexpr std::int64_t kPluginBoundMs = 10'000;
    static constexpr double kFullWidth = 1280, kFullHeight = 720;
    static constexpr const char* kToolTip = "Quorvex";
    static constexpr int kIconSize = 18;  // passed to the tray with the icon file, placed left

    explicit WinDesktop(WinDesktopDeps deps = {});
    WinDesktop(const WinDesktop&) = delete;
    WinDesktop& operator=(const WinDesktop&) = delete;

    // Made on first use, never freed.
    static WinDesktop& instance();
    // Before the first use of instance(): the application's own pieces.
    static void configure(WinDesktopDeps deps);

    // The six hooks, set by the boot view; an empty hook is skipped (a yes/no hook then answers false).
    std::function<Task<void>()> onQuickConnect;
    std::function<Task<void>()> onDisconnect;
    std::function<bool()> isConnected;
    std::function<bool()> isAutoConnect;
    std::function<Task<void>(bool)> onSetAutoConnect;
    std::function<Task<void>(std::string)> onOpenPage;
    void clearHooks();

    // Window, tray icon and menu; hidden when started with "--autostart". Never fails.
    static Task<void> initEarly(bool autostart);
    Task<void> init(bool autostart);

    // The mode the view tree follows, and its listeners.
    WinWindowMode mode() const { return mode_; }
    std::uint64_t onModeChanged(std::function<void(WinWindowMode)> listener);
    void removeModeListener(std::uint64_t id);

    Task<void> openFull();
    Task<void> hienCuaSo() { return openFull(); }
    Task<void> _hide(bool fromBlur);
    Task<void> _openFlyout();
    Task<void> _toggleFlyout();
    Task<bool> _traKhungDayDu(int ticket);
    Task<Rect> _flyoutRect();

    void onWindowBlur();
    void onWindowFocus();
    void onWindowClose();

    Task<void> quit();
    // The process is about to end without the window (the update's hand-over):
    // the icon goes, and no keep-alive loop brings it back.
    Task<void> leaveTray();

    // The tray menu, the icon and the autostart switch.
    void refresh();  // an AppState listener: rebuilds the menu when ready
    int refreshes() const { return refreshes_; }
    Task<void> _rebuildMenu();
    static bool menuNeedsRebuild(const std::optional<TrayMenuState>& previous, const TrayMenuState& next) {
        return qx::menuNeedsRebuild(previous, next);
    }
    Task<void> onTrayMenuItemClick(std::string key);
    Task<void> onTrayIconRightMouseDown();
    Task<bool> setAutoStart(bool on);
    Task<void> _themIconKhay();
    Task<void> _napTuKhoiDong();
    Task<void> _themLaiIconKhay();
    Task<void> _canhIconKhay();

    // Runs the chain, failing with PluginTimeout when it has not finished within 10 s
    // (the chain itself runs on).
    Task<void> boundPlugin(Task<void> steps);

    const WinFlyoutState& flyoutState() const { return st_; }
    const std::optional<Rect>& savedBounds() const { return savedBounds_; }
    bool ready() const { return ready_; }
    bool autostartOn() const { return autostartOn_; }
    bool quitting() const { return quitting_; }
    const std::optional<TrayMenuState>& lastMenu() const { return lastMenu_; }

    static std::string defaultIconPath();

    // The title bar of the full window for the page that is open (the browser draws
    // its own): every return from the flyout puts this one back.
    void setFullTitleBar(TitleBarStyle style) { fullTitleBar_ = style; }
    TitleBarStyle fullTitleBar() const { return fullTitleBar_; }

    // Calls listener with what the person sees of the window, now and at each
    // change (the window is its owner); 0 when there is no window-manager plug-in.
    std::uint64_t watchWindowState(std::function<void(WindowState)> listener);
    void unwatchWindowState(std::uint64_t id);

    // How the UI host shows its window when no window-manager plug-in is there
    // (tests of the boot view, a host without the plug-in): openFull calls it.
    void setShowWindow(std::function<void()> show) { showWindow_ = std::move(show); }

private:
    WindowManager& window();
    WindowManager* maybeWindow() const;
    Tray& tray();
    DisplayList& displays();
    AutostartControl& autostart();
    Clock& clock() const;
    WinFlyoutState::Instant now() const { return clock().monotonicUs(); }
    bool alive(int ticket) const { return st_.isCurrent(ticket); }
    void setMode(WinWindowMode m);
    void event(const std::string& name, const EventParams& params = EventParams::object());
    void listen();

    Task<void> openFullChain(int ticket, bool chrome);
    Task<void> hideChain(int ticket, bool chrome);
    Task<void> openFlyoutChain(int ticket);
    Task<void> closeRequested();
    Task<void> destroyTrayIcon();

    WinDesktopDeps deps_;
    WinFlyoutState st_;
    WinWindowMode mode_ = WinWindowMode::full;
    std::optional<Rect> savedBounds_;
    bool ready_ = false;
    bool autostartOn_ = false;
    bool quitting_ = false;
    bool listening_ = false;
    std::optional<TrayMenuState> lastMenu_;
    std::unique_ptr<AutostartControl> autostart_;
    std::vector<std::pair<std::uint64_t, std::function<void(WinWindowMode)>>> modeListeners_;
    std::uint64_t nextListener_ = 0;
    int refreshes_ = 0;
    std::function<void()> showWindow_;
    TitleBarStyle fullTitleBar_ = TitleBarStyle::Normal;
};

}  // namespace qx
