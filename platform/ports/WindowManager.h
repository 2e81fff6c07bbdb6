#pragma once
#include "app/core/async/Task.h"
#include "platform/ports/Geometry.h"
#include "platform/ports/PluginRegistrar.h"
#include "platform/ports/Signal.h"

namespace qx {

enum class TitleBarStyle { Normal, Hidden };

// The runner's one window, as the application drives it.
class WindowManager : public Plugin {
public:
    virtual Task<void> ensureInitialized() = 0;
    virtual Task<void> waitUntilReadyToShow() = 0;

    virtual Task<void> show() = 0;
    virtual Task<void> hide() = 0;
    virtual Task<void> focus() = 0;
    virtual Task<bool> isVisible() = 0;
    virtual Task<bool> isMaximized() = 0;
    virtual Task<void> minimize() = 0;
    virtual Task<void> maximize() = 0;
    virtual Task<void> unmaximize() = 0;

    virtual Task<Rect> getBounds() = 0;
    virtual Task<void> setBounds(Rect bounds) = 0;
    virtual Task<Size> getSize() = 0;
    virtual Task<void> setSize(Size size) = 0;
    virtual Task<Point> getPosition() = 0;
    virtual Task<void> setPosition(Point position) = 0;
    virtual Task<void> center() = 0;

    virtual Task<void> setAsFrameless() = 0;
    virtual Task<void> setTitleBarStyle(TitleBarStyle style) = 0;
    virtual Task<void> setAlwaysOnTop(bool on) = 0;
    virtual Task<void> setSkipTaskbar(bool skip) = 0;
    virtual Task<void> setPreventClose(bool prevent) = 0;
    virtual Task<bool> isPreventClose() = 0;
    virtual Task<void> startDragging() = 0;
    virtual Task<void> destroy() = 0;

    Signal<> blurred;
    Signal<> focused;
    Signal<> closeRequested;
};

}  // namespace qx
