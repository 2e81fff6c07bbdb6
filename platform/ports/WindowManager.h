#pragma once
#include "base/async/Task.h"
#include "platform/ports/Geometry.h"
#include "platform/ports/PluginRegistrar.h"
#include "platform/ports/Signal.h"

namespace qx {

enum class TitleBarStyle { Normal, Hidden };

// What the person sees of the window: shown or not, minimised, maximised. Its
// owner is the window itself (on Windows the host window's messages say it).
struct WindowState {
    bool visible = false;
    bool minimized = false;
    bool maximized = false;
    bool operator==(const WindowState&) const = default;
};

// The window's calls, listed once: X(result, name, parameters). The port declares
// them pure and every adapter writes QX_WINDOW_MANAGER_OVERRIDES in its class.
#define QX_WINDOW_MANAGER_CALLS(X)                 \
    X(void, ensureInitialized, ())                 \
    X(void, waitUntilReadyToShow, ())              \
    X(void, show, ())                              \
    X(void, hide, ())                              \
    X(void, focus, ())                             \
    X(bool, isVisible, ())                         \
    X(bool, isMaximized, ())                       \
    X(void, minimize, ())                          \
    X(void, maximize, ())                          \
    X(void, unmaximize, ())                        \
    X(Rect, getBounds, ())                         \
    X(void, setBounds, (Rect bounds))              \
    X(Size, getSize, ())                           \
    X(void, setSize, (Size size))                  \
    X(Point, getPosition, ())                      \
    X(void, setPosition, (Point position))         \
    X(void, center, ())                            \
    X(void, setAsFrameless, ())                    \
    X(void, setTitleBarStyle, (TitleBarStyle style)) \
    X(void, setAlwaysOnTop, (bool on))             \
    X(void, setSkipTaskbar, (bool skip))           \
    X(void, setPreventClose, (bool prevent))       \
    X(bool, isPreventClose, ())                    \
    X(void, startDragging, ())                     \
    X(void, destroy, ())                           \
    X(WindowState, windowState, ())

#define QX_WINDOW_MANAGER_PURE(R, name, params) virtual Task<R> name params = 0;
#define QX_WINDOW_MANAGER_OVERRIDE(R, name, params) Task<R> name params override;
#define QX_WINDOW_MANAGER_OVERRIDES QX_WINDOW_MANAGER_CALLS(QX_WINDOW_MANAGER_OVERRIDE)

// The runner's one window, as the application drives it.
class WindowManager : public Plugin {
public:
    QX_WINDOW_MANAGER_CALLS(QX_WINDOW_MANAGER_PURE)

    Signal<> blurred;
    Signal<> focused;
    Signal<> closeRequested;
    // Each change of windowState(), however it came (the application's calls,
    // the caption's buttons, Win+Up, Snap, the taskbar).
    Signal<WindowState> stateChanged;
};

}  // namespace qx
