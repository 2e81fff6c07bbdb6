#pragma once
// What the desktop ports need of the Win32 window, tray and monitors, in standard
// types only, so the Qt side of those ports builds and is tested without Windows.
// Rectangles are physical pixels, as the system reports them to a per-monitor
// DPI aware process.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qx::win {

struct WinRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool operator==(const WinRect&) const = default;
};

struct MonitorInfo {
    std::string name;  // UTF-8 device name
    WinRect bounds;
    WinRect work;
    double scale = 1.0;  // DPI / 96
    bool primary = false;
};

struct NativeMenuItem {
    enum class Kind { Normal, Separator, Checkbox };
    Kind kind = Kind::Normal;
    std::string key;
    std::string label;  // UTF-8
    bool checked = false;
    bool disabled = false;
};

class WindowOps {
public:
    virtual ~WindowOps() = default;
    virtual void show() = 0;  // restores a minimised window
    virtual void hide() = 0;
    virtual void focus() = 0;
    virtual bool isVisible() const = 0;
    virtual bool isMaximized() const = 0;
    virtual void minimize() = 0;
    virtual void maximize() = 0;
    virtual void unmaximize() = 0;
    virtual WinRect bounds() const = 0;  // a minimised window answers its normal placement
    virtual void setBounds(const WinRect& r) = 0;
    virtual void setSize(int width, int height) = 0;  // logical units, scaled by the window's DPI
    virtual double scale() const = 0;                 // the window's DPI / 96
    virtual void center() = 0;
    virtual void setFrameless() = 0;       // no title bar and no frame (the flyout)
    virtual void setHiddenTitleBar() = 0;  // no title bar; the sizing border stays
    virtual void setNormalTitleBar() = 0;
    virtual void setAlwaysOnTop(bool on) = 0;
    virtual void setSkipTaskbar(bool skip) = 0;
    virtual void setPreventClose(bool prevent) = 0;
    virtual bool isPreventClose() const = 0;
    virtual void startDragging() = 0;
    virtual void destroyLater() = 0;  // from the window's own queue, never inside the caller

    // What the person sees of the window, as its own messages last said it.
    struct State {
        bool visible = false, minimized = false, maximized = false;
        bool operator==(const State&) const = default;
    };
    virtual State state() const = 0;

    std::function<void()> onBlur, onFocus, onClose;
    std::function<void(State)> onState;  // each change of state()
};

class TrayOps {
public:
    virtual ~TrayOps() = default;
    virtual bool setIcon(const std::string& iconPath) = 0;
    virtual bool setToolTip(const std::string& text) = 0;
    virtual void setMenu(std::vector<NativeMenuItem> items) = 0;
    virtual void popUpMenu() = 0;
    virtual std::optional<WinRect> iconRect() const = 0;
    virtual void remove() = 0;

    std::function<void()> onLeftDown, onLeftUp, onRightDown, onRightUp;
    std::function<void(const std::string& key)> onMenuItem;
};

}  // namespace qx::win
