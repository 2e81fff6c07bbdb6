#pragma once
// The runner's top-level window: DPI-scaled, following the system's light or
// dark title bar, hosting one child window as its content. The host alone sizes
// the content: it fills the client area, also after a change of DPI, when the
// content's own toolkit rescales itself (Qt does for a child window).
#include <windows.h>

#include <string>

namespace qx::runner {

inline constexpr wchar_t kWindowClassName[] = L"UI_RUNNER_WIN32_WINDOW";

class Win32Window {
public:
    struct Point {
        int x;
        int y;
    };
    struct Size {
        int width;
        int height;
    };

    Win32Window();
    virtual ~Win32Window();
    Win32Window(const Win32Window&) = delete;
    Win32Window& operator=(const Win32Window&) = delete;

    // Creates the window hidden, origin and size in logical units scaled by
    // the DPI of the monitor nearest to the origin.
    bool CreateHost(const std::wstring& title, const Point& origin, const Size& size);
    // True when the window was visible before.
    bool ShowHost();
    void DestroyHost();
    void EmbedContent(HWND content);
    RECT ClientArea() const;
    void SetQuitOnDestroy(bool quitOnDestroy) { quitOnDestroy_ = quitOnDestroy; }
    HWND GetHandle() const { return window_; }
    HWND GetContent() const { return content_; }

    static bool IsClassRegistered() { return classRegistered_; }
    static int LiveObjects() { return liveObjects_; }

protected:
    virtual LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept;
    virtual bool AfterCreate() { return true; }
    virtual void BeforeDestroy() {}

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept;
    static LRESULT CALLBACK ContentProc(HWND content, UINT message, WPARAM wparam, LPARAM lparam) noexcept;
    static void ApplyTheme(HWND window);
    void FitContent();
    void ReleaseContent();

    bool quitOnDestroy_ = false;
    HWND window_ = nullptr;
    HWND content_ = nullptr;
    WNDPROC contentProc_ = nullptr;  // the content's own procedure, under ours

    // Touched only on the UI thread.
    static int liveObjects_;
    static bool classRegistered_;
};

}  // namespace qx::runner
