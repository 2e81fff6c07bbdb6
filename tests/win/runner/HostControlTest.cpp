// The application's window control over the runner's own host window: what
// happens to the host reaches the application whoever did it, and a placement
// that crosses into a monitor of another scale keeps the asked rectangle.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <vector>

#include "platform/win/desktop/Win32WindowControl.h"
#include "runner/win/Win32Window.h"
#include "tests/win/support/TestEngine.h"

namespace qx::runner {
namespace {

using State = win::WindowOps::State;

void Pump() {
    MSG m;
    for (int i = 0; i < 100 && PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE); ++i) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

RECT WindowRect(HWND w) {
    RECT r{};
    GetWindowRect(w, &r);
    return r;
}

class HostControl : public ::testing::Test {
protected:
    void SetUp() override {
        testengine::reset();
        ASSERT_TRUE(host.CreateHost(L"Quorvex", {10, 10}, {640, 480}));
    }
    void TearDown() override {
        host.DestroyHost();
        Pump();
    }
    Win32Window host;
};

TEST_F(HostControl, StateReachesTheApplicationWhoeverChangesTheWindow) {
    HWND w = host.GetHandle();
    win::Win32WindowControl control(w);
    EXPECT_EQ(control.state(), (State{false, false, false}));  // created hidden
    std::vector<State> heard;
    control.onState = [&](State s) { heard.push_back(s); };

    struct Step {
        const char* what;
        void (*act)(HWND, win::Win32WindowControl&);
        State expected;
    };
    const Step steps[] = {
        {"shown by the runner at the first frame", [](HWND h, auto&) { ShowWindow(h, SW_SHOWNORMAL); },
         {true, false, false}},
        {"maximised by the caption or Win+Up", [](HWND h, auto&) { SendMessageW(h, WM_SYSCOMMAND, SC_MAXIMIZE, 0); },
         {true, false, true}},
        {"restored by the caption", [](HWND h, auto&) { SendMessageW(h, WM_SYSCOMMAND, SC_RESTORE, 0); },
         {true, false, false}},
        {"minimised from the taskbar", [](HWND h, auto&) { ShowWindow(h, SW_MINIMIZE); }, {true, true, false}},
        {"shown again by the application", [](HWND, auto& c) { c.show(); }, {true, false, false}},
        {"hidden to the tray", [](HWND, auto& c) { c.hide(); }, {false, false, false}},
        {"shown by a placement", [](HWND h, auto&) {
             SetWindowPos(h, nullptr, 0, 0, 0, 0, SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
         },
         {true, false, false}},
        {"maximised by the application", [](HWND, auto& c) { c.maximize(); }, {true, false, true}},
        {"hidden while maximised", [](HWND, auto& c) { c.hide(); }, {false, false, true}},
    };
    for (const Step& step : steps) {
        heard.clear();
        step.act(w, control);
        Pump();
        EXPECT_EQ(control.state(), step.expected) << step.what;
        ASSERT_FALSE(heard.empty()) << step.what << ": nobody was told";
        EXPECT_EQ(heard.back(), step.expected) << step.what;
    }
}

// Below the window control (installed before it), this plays what Windows does
// when a SetWindowPos moves a window onto a monitor of 144 DPI from one of 96:
// it asks the size for the new scale, then sends WM_DPICHANGED with its
// suggestion, the asked rectangle scaled by 1.5, inside the same SetWindowPos.
LRESULT CALLBACK CrossScaleProc(HWND w, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR, DWORD_PTR armed) {
    auto* on = reinterpret_cast<bool*>(armed);
    if (message == WM_WINDOWPOSCHANGED && *on) {
        *on = false;
        const auto* pos = reinterpret_cast<const WINDOWPOS*>(lparam);
        SIZE scaled{pos->cx * 3 / 2, pos->cy * 3 / 2};
        if (!SendMessageW(w, WM_GETDPISCALEDSIZE, 144, reinterpret_cast<LPARAM>(&scaled)))
            scaled = SIZE{pos->cx * 3 / 2, pos->cy * 3 / 2};
        RECT suggestion{pos->x, pos->y, pos->x + scaled.cx, pos->y + scaled.cy};
        SendMessageW(w, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggestion));
    }
    return DefSubclassProc(w, message, wparam, lparam);
}

TEST_F(HostControl, APlacementAcrossAScaleBoundaryKeepsTheAskedRectangle) {
    HWND w = host.GetHandle();
    bool armed = false;
    ASSERT_TRUE(SetWindowSubclass(w, CrossScaleProc, 1, reinterpret_cast<DWORD_PTR>(&armed)));
    win::Win32WindowControl control(w);
    control.show();

    // The flyout's rectangle, computed in the target display's own pixels.
    armed = true;
    control.setBounds({1600, 300, 1600 + 540, 300 + 840});
    EXPECT_FALSE(armed);  // the move did cross
    RECT r = WindowRect(w);
    EXPECT_EQ(r.left, 1600);
    EXPECT_EQ(r.top, 300);
    EXPECT_EQ(r.right - r.left, 540);
    EXPECT_EQ(r.bottom - r.top, 840);

    armed = true;
    control.setSize(400, 300);  // logical units at the window's own scale (96 here)
    EXPECT_FALSE(armed);
    r = WindowRect(w);
    EXPECT_EQ(r.right - r.left, 400);
    EXPECT_EQ(r.bottom - r.top, 300);

    // A move by the person (not ours) still takes the system's suggestion.
    RECT suggested{30, 40, 30 + 960, 40 + 720};
    SendMessageW(w, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
    r = WindowRect(w);
    EXPECT_EQ(r.left, 30);
    EXPECT_EQ(r.right - r.left, 960);
    EXPECT_EQ(r.bottom - r.top, 720);
    RemoveWindowSubclass(w, CrossScaleProc, 1);
}

}  // namespace
}  // namespace qx::runner
