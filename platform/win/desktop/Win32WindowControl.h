#pragma once
// The runner's top-level window as the application drives it: show, hide, focus,
// bounds, frame and taskbar styling, prevent-close, and its blur, focus, close and
// state (shown, minimised, maximised) events, taken from its messages through a
// subclass: the Qt view inside the window hears nothing of what happens to it.
// Plain Win32, UI thread only.
#include "platform/win/desktop/DesktopOps.h"

#include <windows.h>

#include <optional>

namespace qx::win {

class Win32WindowControl final : public WindowOps {
public:
    explicit Win32WindowControl(HWND window);
    ~Win32WindowControl() override;
    Win32WindowControl(const Win32WindowControl&) = delete;
    Win32WindowControl& operator=(const Win32WindowControl&) = delete;

    HWND handle() const { return window_; }

    void show() override;
    void hide() override;
    void focus() override;
    bool isVisible() const override;
    bool isMaximized() const override;
    void minimize() override;
    void maximize() override;
    void unmaximize() override;

    // A minimised window answers its normal placement.
    WinRect bounds() const override;
    void setBounds(const WinRect& r) override;
    // In logical units, scaled by the window's DPI (as the runner sized it).
    void setSize(int width, int height) override;
    double scale() const override;
    // In the middle of the work area of the monitor the window is on.
    void center() override;

    void setFrameless() override;
    void setHiddenTitleBar() override;
    void setNormalTitleBar() override;
    void setAlwaysOnTop(bool on) override;
    void setSkipTaskbar(bool skip) override;
    void setPreventClose(bool prevent) override { preventClose_ = prevent; }
    bool isPreventClose() const override { return preventClose_; }
    void startDragging() override;
    // Destroys the window from its own message queue, never inside a caller's handler.
    void destroyLater() override;
    State state() const override { return state_; }

    static constexpr UINT kDestroyMessage = WM_APP + 0x51;

private:
    static LRESULT CALLBACK SubclassProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                                         UINT_PTR id, DWORD_PTR self) noexcept;
    LRESULT onMessage(UINT message, WPARAM wparam, LPARAM lparam, bool& handled) noexcept;
    void frameChanged();
    // Moves and sizes the window as asked, in physical pixels: a monitor of another
    // scale on the way does not rescale it (the rectangle was computed for it).
    void place(HWND after, int x, int y, int width, int height, UINT flags);
    void noteState(State next);
    State readState() const;

    HWND window_;
    bool preventClose_ = false;
    bool subclassed_ = false;
    int placing_ = 0;  // inside our own SetWindowPos
    std::optional<SIZE> placingSize_;
    State state_;
};

}  // namespace qx::win
