// The desktop shell's Win32 pieces on a real window under wine: styles, bounds
// and placement, prevent-close and the deferred destroy, the window's events,
// the monitors, the tray icon with its menu, the icon check, and which window
// the desktop binds beside another process's.
#include "platform/win/desktop/RunnerDesktop.h"
#include "platform/win/desktop/TrayIconCheck.h"
#include "platform/win/desktop/Win32Displays.h"
#include "platform/win/desktop/Win32Tray.h"
#include "platform/win/desktop/Win32WindowControl.h"
#include "tests/win/support/TestWindow.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

using namespace qx::win;

namespace {

constexpr wchar_t kClass[] = L"QX_DESKTOP_TEST_WINDOW";

HWND makeWindow(const wchar_t* title) { return qx::test::makeTestWindow(kClass, title); }

void pump() {
    MSG m;
    for (int i = 0; i < 50 && PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE); ++i) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

LONG_PTR style(HWND w) { return GetWindowLongPtrW(w, GWL_STYLE); }
LONG_PTR exStyle(HWND w) { return GetWindowLongPtrW(w, GWL_EXSTYLE); }

// A file beside this test program (the build puts them in one folder).
std::wstring besideThisProgram(const wchar_t* name) {
    wchar_t exe[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring path(exe);
    return path.substr(0, path.find_last_of(L"\\/") + 1) + name;
}

// Starts a program beside this test program; both handles are the caller's to close.
PROCESS_INFORMATION startBeside(const wchar_t* name, const std::wstring& arguments) {
    const std::wstring program = besideThisProgram(name);
    std::wstring command = L"\"" + program + L"\"" + (arguments.empty() ? L"" : L" " + arguments);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return {};
    return pi;
}

std::string tempIcon() {
    // The shipped icon, copied beside the test program by the build.
    const std::wstring path = besideThisProgram(L"tray_icon.ico");
    std::string out;
    for (wchar_t c : path) out += static_cast<char>(c);  // the build folder is ASCII
    return out;
}

class Win32Desktop : public ::testing::Test {
protected:
    void SetUp() override { window = makeWindow(L"Quorvex desktop test"); ASSERT_TRUE(window); }
    void TearDown() override {
        if (IsWindow(window)) DestroyWindow(window);
        pump();
    }
    HWND window = nullptr;
};

}  // namespace

TEST_F(Win32Desktop, FrameAndTaskbarStyling) {
    Win32WindowControl c(window);
    c.show();
    c.setFrameless();
    EXPECT_EQ(style(window) & WS_CAPTION, 0);
    EXPECT_EQ(style(window) & WS_THICKFRAME, 0);
    c.setSkipTaskbar(true);
    EXPECT_NE(exStyle(window) & WS_EX_TOOLWINDOW, 0);
    EXPECT_TRUE(c.isVisible());  // re-shown after the style change
    c.setAlwaysOnTop(true);
    EXPECT_NE(exStyle(window) & WS_EX_TOPMOST, 0);

    c.setAlwaysOnTop(false);
    EXPECT_EQ(exStyle(window) & WS_EX_TOPMOST, 0);
    c.setSkipTaskbar(false);
    EXPECT_EQ(exStyle(window) & WS_EX_TOOLWINDOW, 0);
    c.setNormalTitleBar();
    EXPECT_EQ(style(window) & WS_CAPTION, WS_CAPTION);
    EXPECT_NE(style(window) & WS_THICKFRAME, 0);
}

// The browser's own title bar: the caption goes, the window still resizes.
TEST_F(Win32Desktop, HiddenTitleBarKeepsTheSizingBorder) {
    Win32WindowControl c(window);
    c.show();
    c.setHiddenTitleBar();
    EXPECT_EQ(style(window) & WS_CAPTION, 0);
    EXPECT_EQ(style(window) & WS_SYSMENU, 0);
    EXPECT_NE(style(window) & WS_THICKFRAME, 0);
    EXPECT_NE(style(window) & WS_MAXIMIZEBOX, 0);
    // The border answers as a sizing edge.
    RECT r{};
    GetWindowRect(window, &r);
    const LRESULT hit = SendMessageW(window, WM_NCHITTEST, 0, MAKELPARAM(r.right - 1, (r.top + r.bottom) / 2));
    EXPECT_EQ(hit, HTRIGHT);
    // After the flyout's frameless mode the border comes back too.
    c.setFrameless();
    EXPECT_EQ(style(window) & WS_THICKFRAME, 0);
    c.setHiddenTitleBar();
    EXPECT_NE(style(window) & WS_THICKFRAME, 0);
    c.setNormalTitleBar();
    EXPECT_EQ(style(window) & WS_CAPTION, WS_CAPTION);
}

TEST_F(Win32Desktop, BoundsOfAMinimisedWindowAreItsNormalPlacement) {
    Win32WindowControl c(window);
    c.show();
    c.setBounds({200, 150, 200 + 700, 150 + 500});
    EXPECT_EQ(c.bounds(), (WinRect{200, 150, 900, 650}));
    c.minimize();
    EXPECT_TRUE(IsIconic(window));
    const WinRect r = c.bounds();
    EXPECT_EQ(r.width(), 700);
    EXPECT_EQ(r.height(), 500);
    c.show();  // restores the iconic window
    EXPECT_FALSE(IsIconic(window));
    EXPECT_EQ(c.bounds(), (WinRect{200, 150, 900, 650}));
}

TEST_F(Win32Desktop, SizeInLogicalUnitsAndCentre) {
    Win32WindowControl c(window);
    c.show();
    c.setSize(400, 300);  // 96 DPI under wine's default
    WinRect r = c.bounds();
    EXPECT_EQ(r.width(), 400);
    EXPECT_EQ(r.height(), 300);
    c.center();
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &mi);
    r = c.bounds();
    EXPECT_NEAR((r.left + r.right) / 2.0, (mi.rcWork.left + mi.rcWork.right) / 2.0, 1);
    EXPECT_NEAR((r.top + r.bottom) / 2.0, (mi.rcWork.top + mi.rcWork.bottom) / 2.0, 1);
}

TEST_F(Win32Desktop, PreventCloseRaisesTheEventAndDestroyWaitsForTheLoop) {
    Win32WindowControl c(window);
    int closes = 0;
    c.onClose = [&] { ++closes; };
    c.setPreventClose(true);
    EXPECT_TRUE(c.isPreventClose());
    SendMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(IsWindow(window));

    c.setPreventClose(false);
    c.destroyLater();
    EXPECT_TRUE(IsWindow(window));  // not inside the caller
    pump();
    EXPECT_FALSE(IsWindow(window));
}

TEST_F(Win32Desktop, ActivationMessagesBecomeBlurAndFocus) {
    Win32WindowControl c(window);
    int blurs = 0, focuses = 0;
    c.onBlur = [&] { ++blurs; };
    c.onFocus = [&] { ++focuses; };
    SendMessageW(window, WM_ACTIVATE, WA_INACTIVE, 0);
    EXPECT_EQ(blurs, 1);
    EXPECT_EQ(focuses, 0);
    // The system may activate the window once more on its own: count at least ours.
    SendMessageW(window, WM_ACTIVATE, WA_ACTIVE, 0);
    SendMessageW(window, WM_ACTIVATE, WA_CLICKACTIVE, 0);
    EXPECT_GE(focuses, 2);
}

// Focusing the window gives the keyboard to the content it hosts; a window
// without content takes it itself.
TEST_F(Win32Desktop, FocusGoesToTheHostedContent) {
    Win32WindowControl c(window);
    c.show();
    c.focus();
    pump();
    EXPECT_EQ(GetFocus(), window);
    HWND content = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 100, 100, window, nullptr,
                                   GetModuleHandleW(nullptr), nullptr);
    ASSERT_TRUE(content);
    SetFocus(window);
    c.focus();
    pump();
    EXPECT_EQ(GetFocus(), content);
}

TEST(Win32Displays, PrimaryFirstWithScaleAndWorkArea) {
    const auto list = listMonitors();
    ASSERT_FALSE(list.empty());
    EXPECT_TRUE(list.front().primary);
    for (const auto& m : list) {
        EXPECT_GT(m.scale, 0.0);
        EXPECT_GT(m.bounds.width(), 0);
        EXPECT_GE(m.work.left, m.bounds.left);
        EXPECT_LE(m.work.right, m.bounds.right);
    }
}

TEST_F(Win32Desktop, TrayIconMenuAndEvents) {
    Win32Tray tray(window);
    EXPECT_FALSE(tray.setIcon("C:\\no\\such\\icon.ico"));
    EXPECT_FALSE(tray.isAdded());
    EXPECT_TRUE(tray.setToolTip("Quorvex"));
    ASSERT_TRUE(tray.setIcon(tempIcon()));
    EXPECT_TRUE(tray.isAdded());
    EXPECT_TRUE(tray.setIcon(tempIcon()));  // replaces the picture
    EXPECT_TRUE(tray.setToolTip("Quorvex"));

    using K = NativeMenuItem::Kind;
    const std::vector<NativeMenuItem> items{{K::Normal, "connect", "Connect", false, false},
                                            {K::Separator, "", "", false, true},
                                            {K::Checkbox, "autostart", "Start with Windows \xC3\xA0", true, false},
                                            {K::Checkbox, "autoconnect", "Auto-connect", false, false},
                                            {K::Normal, "quit", "Quit", false, false}};
    HMENU menu = Win32Tray::buildMenu(items);
    ASSERT_TRUE(menu);
    EXPECT_EQ(GetMenuItemCount(menu), 5);
    wchar_t text[64] = {};
    GetMenuStringW(menu, 3, text, 64, MF_BYCOMMAND);
    EXPECT_EQ(std::wstring(text), L"Start with Windows \u00e0");
    EXPECT_NE(GetMenuState(menu, 3, MF_BYCOMMAND) & MF_CHECKED, 0u);
    EXPECT_EQ(GetMenuState(menu, 4, MF_BYCOMMAND) & MF_CHECKED, 0u);
    EXPECT_NE(GetMenuState(menu, 1, MF_BYPOSITION) & MF_SEPARATOR, 0u);
    DestroyMenu(menu);

    int left = 0, right = 0;
    tray.onLeftDown = [&] { ++left; };
    tray.onRightDown = [&] { ++right; };
    SendMessageW(window, Win32Tray::kCallbackMessage, 0, WM_LBUTTONDOWN);
    SendMessageW(window, Win32Tray::kCallbackMessage, 0, WM_LBUTTONUP);
    SendMessageW(window, Win32Tray::kCallbackMessage, 0, WM_RBUTTONDOWN);
    EXPECT_EQ(left, 1);
    EXPECT_EQ(right, 1);

    tray.remove();
    EXPECT_FALSE(tray.isAdded());
    EXPECT_FALSE(tray.iconRect());
}

namespace {
// What runs inside the menu's own loop, as Qt's timers do while it is open.
Win32Tray* gOpenMenuTray = nullptr;
int gMenuTicks = 0;
void CALLBACK insideTheMenu(HWND, UINT, UINT_PTR, DWORD) {
    ++gMenuTicks;
    if (gMenuTicks == 1) {
        // The state changes under the open menu, then the person picks its first item.
        using K = NativeMenuItem::Kind;
        gOpenMenuTray->setMenu({{K::Normal, "connect", "Connect", false, false},
                                {K::Normal, "quit", "Quit", false, false}});
        HWND focus = GetForegroundWindow();
        PostMessageW(focus, WM_KEYDOWN, VK_DOWN, 0);
        PostMessageW(focus, WM_KEYUP, VK_DOWN, 0);
        PostMessageW(focus, WM_KEYDOWN, VK_RETURN, 0);
        PostMessageW(focus, WM_KEYUP, VK_RETURN, 0);
    } else if (gMenuTicks > 100) {
        EndMenu();  // never hangs the test program
    }
}
}  // namespace

TEST_F(Win32Desktop, TheMenuAnswersWithTheItemThePersonSaw) {
    Win32Tray tray(window);
    using K = NativeMenuItem::Kind;
    tray.setMenu({{K::Normal, "disconnect", "Disconnect", false, false}, {K::Normal, "quit", "Quit", false, false}});
    std::vector<std::string> chosen;
    tray.onMenuItem = [&](const std::string& key) { chosen.push_back(key); };
    gOpenMenuTray = &tray;
    gMenuTicks = 0;
    const UINT_PTR timer = SetTimer(nullptr, 0, 50, insideTheMenu);
    ASSERT_NE(timer, 0u);
    tray.popUpMenu();
    KillTimer(nullptr, timer);
    gOpenMenuTray = nullptr;
    ASSERT_GE(gMenuTicks, 1) << "the menu's loop ran no timer";
    ASSERT_LE(gMenuTicks, 100) << "the menu never took the keys";
    EXPECT_EQ(chosen, std::vector<std::string>{"disconnect"});
    EXPECT_EQ(tray.menu().front().key, "connect");  // the new items are kept for the next opening
}

TEST(TrayIconCheck, TrueWhenTheWindowIsAbsent) {
    EXPECT_TRUE(trayIconExistsFor(L"QX_NO_SUCH_CLASS", L"Quorvex"));
    EXPECT_TRUE(trayIconExists());  // no runner window in this test program
}

TEST(TrayIconCheck, AskedForTheFoundWindowsIcon) {
    HWND w = makeWindow(L"Quorvex check");
    ASSERT_TRUE(w);
    {
        Win32Tray tray(w);
        ASSERT_TRUE(tray.setIcon(tempIcon()));
        // The shell's own answer for the icon that is there, read as the check reads it.
        NOTIFYICONIDENTIFIER id{};
        id.cbSize = sizeof id;
        id.hWnd = w;
        id.uID = Win32Tray::kIconId;
        RECT r{};
        const HRESULT answer = Shell_NotifyIconGetRect(&id, &r);
        RecordProperty("answer", std::to_string(static_cast<unsigned long>(answer)));
        EXPECT_EQ(trayIconExistsFor(kClass, L"Quorvex check"), iconThereByAnswer(answer));
        // The icon is there: whatever the shell can tell, the check never says it is gone.
        EXPECT_TRUE(trayIconExistsFor(kClass, L"Quorvex check"));
        tray.remove();
    }
    DestroyWindow(w);
    pump();
}

// Only the shell's "no such icon" means gone; wine 8 answers "not implemented",
// which says nothing about the icon.
TEST(TrayIconCheck, OnlyADefiniteAbsenceSaysTheIconIsGone) {
    EXPECT_TRUE(iconThereByAnswer(S_OK));
    EXPECT_TRUE(iconThereByAnswer(S_FALSE));
    EXPECT_FALSE(iconThereByAnswer(E_FAIL));
    EXPECT_TRUE(iconThereByAnswer(E_NOTIMPL));
    EXPECT_TRUE(iconThereByAnswer(E_INVALIDARG));
    EXPECT_TRUE(iconThereByAnswer(E_ACCESSDENIED));
    EXPECT_TRUE(iconThereByAnswer(HRESULT_FROM_WIN32(ERROR_TIMEOUT)));
}

// A window of the same class and title in another process (a second instance's)
// is never taken for the host window of this one.
TEST(TrayIconCheck, AWindowOfAnotherProcessIsNeverAsked) {
    const std::wstring title = L"Quorvex other " + std::to_wstring(GetCurrentProcessId());
    const PROCESS_INFORMATION pi =
        startBeside(L"qx_win_walk_helper.exe", std::wstring(L"window ") + kClass + L" \"" + title + L"\" 30");
    ASSERT_TRUE(pi.hProcess);
    HWND other = nullptr;
    for (int i = 0; i < 200 && !other; ++i) {
        other = FindWindowW(kClass, title.c_str());
        if (!other) Sleep(50);
    }
    DWORD otherPid = 0;
    if (other) GetWindowThreadProcessId(other, &otherPid);

    const void* onlyOther = ownWindow(kClass, title.c_str());
    const bool thereWithoutOwn = trayIconExistsFor(kClass, title.c_str());
    HWND mine = makeWindow(title.c_str());
    const void* found = ownWindow(kClass, title.c_str());

    TerminateProcess(pi.hProcess, 0);
    WaitForSingleObject(pi.hProcess, 5000);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);

    ASSERT_TRUE(other) << "the other process made no window";
    EXPECT_EQ(otherPid, pi.dwProcessId);
    EXPECT_EQ(onlyOther, nullptr);
    EXPECT_TRUE(thereWithoutOwn);  // nothing can be told: nothing is re-added
    ASSERT_TRUE(mine);
    EXPECT_EQ(found, static_cast<void*>(mine));
    DestroyWindow(mine);
    pump();
}

namespace {

// The first top-level window of that class and title that another process owns.
HWND othersWindow(const wchar_t* windowClass, const wchar_t* title) {
    for (HWND w = FindWindowExW(nullptr, nullptr, windowClass, title); w;
         w = FindWindowExW(nullptr, w, windowClass, title)) {
        DWORD pid = 0;
        GetWindowThreadProcessId(w, &pid);
        if (pid != GetCurrentProcessId()) return w;
    }
    return nullptr;
}

HWND handleOf(const RunnerDesktop& d) {
    auto* w = dynamic_cast<Win32WindowControl*>(d.window.get());
    return w ? w->handle() : nullptr;
}

}  // namespace

// Two programs with the runner's window of the same class and title (a start
// with "--remove-autostart" beside a running one): each binds its own, and one
// without its own window binds nothing rather than the other's.
TEST(RunnerDesktop, EachProcessBindsItsOwnWindow) {
    HWND mine = qx::test::makeTestWindow(L"UI_RUNNER_WIN32_WINDOW", L"Quorvex");
    ASSERT_TRUE(mine);

    // The other program's window comes after ours, in front of it.
    const PROCESS_INFORMATION pi = startBeside(L"qx_win_bind_own_helper.exe", L"");
    ASSERT_TRUE(pi.hProcess);
    HWND other = nullptr;
    for (int i = 0; i < 400 && !other; ++i) {
        other = othersWindow(L"UI_RUNNER_WIN32_WINDOW", L"Quorvex");
        if (!other) Sleep(50);
    }

    HWND bound = nullptr, boundWithoutOwn = nullptr;
    bool trayWithOwn = false, trayWithoutOwn = false;
    {
        const RunnerDesktop d = attachRunnerDesktop();
        bound = handleOf(d);
        trayWithOwn = d.tray != nullptr;
    }
    DestroyWindow(mine);
    pump();
    {
        const RunnerDesktop d = attachRunnerDesktop();
        boundWithoutOwn = handleOf(d);
        trayWithoutOwn = d.tray != nullptr;
    }

    DWORD helperAnswer = 1;
    if (other) PostMessageW(other, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(pi.hProcess, 20'000) == WAIT_OBJECT_0) GetExitCodeProcess(pi.hProcess, &helperAnswer);
    else TerminateProcess(pi.hProcess, 1);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    UnregisterClassW(L"UI_RUNNER_WIN32_WINDOW", GetModuleHandleW(nullptr));

    ASSERT_TRUE(other) << "the other program made no window";
    EXPECT_EQ(bound, mine);
    EXPECT_TRUE(trayWithOwn);
    EXPECT_EQ(boundWithoutOwn, nullptr);
    EXPECT_FALSE(trayWithoutOwn);
    EXPECT_EQ(helperAnswer, 0u) << "the other program bound " << (helperAnswer == 2 ? "a window not its own" : "nothing");
}
