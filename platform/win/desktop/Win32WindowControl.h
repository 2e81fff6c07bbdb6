#pragma once
// The runner's top-level window as the application drives it: show, hide, focus,
// bounds, frame and taskbar styling, prevent-close, and its blur, focus and close
// events, taken from its messages through a subclass. Plain Win32, UI thread only.
#include "platform/win/desktop/DesktopOps.h"

#include <windows.h>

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

    static constexpr UINT kDestroyMessage = WM_APP + 0x51;

private:
    static LRESULT CALLBACK SubclassProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                                         UINT_PTR id, DWORD_PTR self) noexcept;
    LRESULT onMessage(UINT message, WPARAM wparam, LPARAM lparam, bool& handled) noexcept;
    void frameChanged();

    HWND window_;
    bool preventClose_ = false;
    bool subclassed_ = false;
};

}  // namespace qx::win
