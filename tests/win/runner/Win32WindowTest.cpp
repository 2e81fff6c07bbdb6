// The host window and the engine view inside it, with the recording test engine.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

#include "runner/win/EngineWindow.h"
#include "runner/win/Theme.h"
#include "tests/win/support/TestEngine.h"

namespace qx::runner {
namespace {

using ::testing::Contains;

namespace te = testengine;

EngineProject Project() { return MakeEngineProject(L"data", {"--x"}); }

bool ClassExists() {
    WNDCLASSEXW info{};
    info.cbSize = sizeof info;
    return GetClassInfoExW(GetModuleHandleW(nullptr), kWindowClassName, &info) != 0;
}

RECT WindowRect(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    return r;
}

RECT ClientRect(HWND window) {
    RECT r{};
    GetClientRect(window, &r);
    return r;
}

// Captures std::cerr for one block.
class CerrCapture {
public:
    CerrCapture() : old_(std::cerr.rdbuf(buffer_.rdbuf())) {}
    ~CerrCapture() { std::cerr.rdbuf(old_); }
    std::string text() const { return buffer_.str(); }

private:
    std::ostringstream buffer_;
    std::streambuf* old_;
};

class HostWindowTest : public ::testing::Test {
protected:
    void SetUp() override { te::reset(); }
    void TearDown() override {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        }
    }
};

TEST_F(HostWindowTest, OriginAndSizeScaleWithTheMonitorDpiTruncated) {
    struct Case {
        unsigned dpi;
        Win32Window::Point origin;
        Win32Window::Size size;
        RECT expected;  // left, top, right, bottom
    };
    const Case cases[] = {
        {96, {10, 10}, {1280, 720}, {10, 10, 1290, 730}},
        {120, {10, 10}, {1280, 720}, {12, 12, 12 + 1600, 12 + 900}},
        {144, {10, 10}, {1280, 720}, {15, 15, 15 + 1920, 15 + 1080}},
        {168, {10, 10}, {1280, 720}, {17, 17, 17 + 2240, 17 + 1260}},
        {120, {7, 9}, {1001, 333}, {8, 11, 8 + 1251, 11 + 416}},
        {168, {3, 5}, {401, 299}, {5, 8, 5 + 701, 8 + 523}},
    };
    for (const Case& c : cases) {
        te::reset();
        te::state().dpi = c.dpi;
        EngineWindow window(Project(), true);
        ASSERT_TRUE(window.CreateHost(L"Quorvex", c.origin, c.size));
        const RECT r = WindowRect(window.GetHandle());
        EXPECT_EQ(r.left, c.expected.left) << c.dpi;
        EXPECT_EQ(r.top, c.expected.top) << c.dpi;
        EXPECT_EQ(r.right - r.left, c.expected.right - c.expected.left) << c.dpi;
        EXPECT_EQ(r.bottom - r.top, c.expected.bottom - c.expected.top) << c.dpi;
        EXPECT_THAT(te::state().calls, Contains("GetDpiForMonitor"));
    }
}

TEST_F(HostWindowTest, CreatesHiddenWithClassAndTitleAndTheViewEmbeddedOverTheClientArea) {
    EngineWindow window(Project(), false);
    ASSERT_TRUE(window.CreateHost(L"Quorvex", {10, 10}, {800, 600}));
    HWND host = window.GetHandle();
    EXPECT_FALSE(IsWindowVisible(host));

    wchar_t className[64] = {};
    GetClassNameW(host, className, 64);
    EXPECT_STREQ(className, kWindowClassName);
    wchar_t title[64] = {};
    GetWindowTextW(host, title, 64);
    EXPECT_STREQ(title, L"Quorvex");

    HWND view = te::state().view;
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(window.GetContent(), view);
    EXPECT_EQ(GetParent(view), host);
    const RECT client = ClientRect(host);
    const RECT viewRect = ClientRect(view);
    EXPECT_EQ(viewRect.right, client.right);
    EXPECT_EQ(viewRect.bottom, client.bottom);
    const std::string created = "CreateViewController " + std::to_string(client.right) + "x" +
                                std::to_string(client.bottom);
    EXPECT_THAT(te::state().calls, Contains(created));
    EXPECT_EQ(te::state().project.entryArguments, std::vector<std::string>{"--x"});
    EXPECT_EQ(te::state().project.appLibraryPath, L"data\\app.so");

    // The content follows the window's size.
    SetWindowPos(host, nullptr, 0, 0, 500, 400, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    const RECT resizedClient = ClientRect(host);
    const RECT resizedView = ClientRect(view);
    EXPECT_EQ(resizedView.right, resizedClient.right);
    EXPECT_EQ(resizedView.bottom, resizedClient.bottom);
}

TEST_F(HostWindowTest, PluginsRegisterInTheTableOrderWithTheirOwnRegistrars) {
    EngineWindow window(Project(), true);
    ASSERT_TRUE(window.CreateHost(L"Quorvex", {10, 10}, {640, 480}));
    std::vector<std::string> registrations;
    for (const std::string& call : te::state().calls) {
        if (call.rfind("Register ", 0) == 0 || call.rfind("GetRegistrarForPlugin ", 0) == 0) {
            registrations.push_back(call);
        }
    }
    std::vector<std::string> expected;
    for (const char* name : {"firebase_core", "webview_windows", "secure_storage", "clipboard_image",
                             "display_list", "tray_manager", "url_launcher", "window_manager",
                             "wireguard_tunnel"}) {
        expected.push_back(std::string("GetRegistrarForPlugin ") + name);
        expected.push_back(std::string("Register ") + name + " with " + name);
    }
    EXPECT_EQ(registrations, expected);
    // The frame callback is armed and a redraw forced after the registrations.
    const auto& calls = te::state().calls;
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[calls.size() - 2], "SetNextFrameCallback");
    EXPECT_EQ(calls.back(), "ForceRedraw");
}

TEST_F(HostWindowTest, ShownAtTheFirstFrameUnlessStartedHidden) {
    for (const bool hidden : {false, true}) {
        te::reset();
        EngineWindow window(Project(), hidden);
        ASSERT_TRUE(window.CreateHost(L"Quorvex", {10, 10}, {640, 480}));
        EXPECT_FALSE(IsWindowVisible(window.GetHandle()));
        ASSERT_TRUE(te::fireNextFrame());
        EXPECT_EQ(IsWindowVisible(window.GetHandle()) != 0, !hidden) << hidden;
        EXPECT_FALSE(te::fireNextFrame()) << "one-shot";
    }
}

TEST_F(HostWindowTest, ShowHostTellsWhetherTheWindowWasVisible) {
    Win32Window window;
    ASSERT_TRUE(window.CreateHost(L"Quorvex", {10, 10}, {300, 200}));
    EXPECT_FALSE(window.ShowHost());
    EXPECT_TRUE(window.ShowHost());
}

TEST_F(HostWindowTest, NoViewControllerIsReportedAndCreationFails) {
    te::state().failure = te::Failure::kNoController;
    HWND created = nullptr;
    {
        CerrCapture cerr;
        EngineWindow window(Project(), false);
        EXPECT_FALSE(window.CreateHost(L"Quorvex", {10, 10}, {640, 480}));
        EXPECT_EQ(cerr.text(), "Failed to create view controller.\n");
        created = window.GetHandle();
        EXPECT_NE(created, nullptr);  // the hidden window stays until the object goes
    }
    EXPECT_FALSE(IsWindow(created));
    EXPECT_THAT(te::state().calls, ::testing::Not(Contains(::testing::StartsWith("Register "))));
}

TEST_F(HostWindowTest, ControllerWithoutEngineOrViewFailsWithoutTheMessage) {
    for (const te::Failure failure : {te::Failure::kNoEngine, te::Failure::kNoView}) {
        te::reset();
        te::state().failure = failure;
        CerrCapture cerr;
        EngineWindow window(Project(), false);
        EXPECT_FALSE(window.CreateHost(L"Quorvex", {10, 10}, {640, 480}));
        EXPECT_EQ(cerr.text(), "");
    }
}

TEST_F(HostWindowTest, ClassRegistersAgainAfterTheLastObjectIsTornDown) {
    {
        EngineWindow first(Project(), true);
        ASSERT_TRUE(first.CreateHost(L"Quorvex", {10, 10}, {640, 480}));
        EXPECT_TRUE(ClassExists());
    }
    EXPECT_FALSE(ClassExists());
    EXPECT_FALSE(Win32Window::IsClassRegistered());

    EngineWindow second(Project(), true);
    ASSERT_TRUE(second.CreateHost(L"Quorvex", {10, 10}, {640, 480}));
    EXPECT_TRUE(ClassExists());
}

TEST_F(HostWindowTest, ClassStaysWhileAnotherObjectLives) {
    auto first = std::make_unique<Win32Window>();
    Win32Window second;
    ASSERT_TRUE(first->CreateHost(L"one", {0, 0}, {100, 100}));
    ASSERT_TRUE(second.CreateHost(L"two", {0, 0}, {100, 100}));
    first.reset();
    EXPECT_TRUE(ClassExists());
    EXPECT_TRUE(IsWindow(second.GetHandle()));
    // A window made again by the same object replaces its earlier one.
    HWND earlier = second.GetHandle();
    ASSERT_TRUE(second.CreateHost(L"two", {0, 0}, {100, 100}));
    EXPECT_FALSE(IsWindow(earlier));
    EXPECT_TRUE(IsWindow(second.GetHandle()));
}

TEST_F(HostWindowTest, DestroyedWindowFreesTheEngineAndPostsQuitWhenAsked) {
    for (const bool quit : {true, false}) {
        te::reset();
        EngineWindow window(Project(), false);
        ASSERT_TRUE(window.CreateHost(L"Quorvex", {10, 10}, {640, 480}));
        window.SetQuitOnDestroy(quit);
        te::state().calls.clear();
        DestroyWindow(window.GetHandle());
        EXPECT_EQ(window.GetHandle(), nullptr);
        EXPECT_EQ(window.viewController(), nullptr);
        EXPECT_EQ(window.GetContent(), nullptr) << "no stale child handle";
        EXPECT_THAT(te::state().calls, Contains("DestroyViewController"));
        EXPECT_TRUE(ClassExists()) << "the object still lives";
        MSG message{};
        const bool gotQuit = PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != 0;
        EXPECT_EQ(gotQuit, quit);
        if (gotQuit) {
            EXPECT_EQ(message.wParam, 0u);
        }
    }
}

TEST_F(HostWindowTest, EngineSeesMessagesFirstAndFontChangesReloadFonts) {
    EngineWindow window(Project(), true);
    ASSERT_TRUE(window.CreateHost(L"Quorvex", {10, 10}, {640, 480}));
    HWND host = window.GetHandle();

    SendMessageW(host, WM_FONTCHANGE, 0, 0);
    EXPECT_EQ(te::state().offered[WM_FONTCHANGE], 1);
    EXPECT_THAT(te::state().calls, Contains("ReloadSystemFonts"));

    // A message the engine handles goes no further.
    te::state().calls.clear();
    te::state().claimed[WM_FONTCHANGE] = 7;
    te::state().claimed[WM_APP + 3] = 42;
    EXPECT_EQ(SendMessageW(host, WM_FONTCHANGE, 0, 0), 7);
    EXPECT_EQ(SendMessageW(host, WM_APP + 3, 0, 0), 42);
    EXPECT_THAT(te::state().calls, ::testing::Not(Contains("ReloadSystemFonts")));
}

TEST_F(HostWindowTest, DpiChangeTakesTheSuggestedRectangle) {
    Win32Window window;
    ASSERT_TRUE(window.CreateHost(L"Quorvex", {10, 10}, {640, 480}));
    RECT suggested{30, 40, 30 + 960, 40 + 720};
    EXPECT_EQ(SendMessageW(window.GetHandle(), WM_DPICHANGED, MAKEWPARAM(144, 144),
                           reinterpret_cast<LPARAM>(&suggested)),
              0);
    const RECT r = WindowRect(window.GetHandle());
    EXPECT_EQ(r.left, 30);
    EXPECT_EQ(r.top, 40);
    EXPECT_EQ(r.right - r.left, 960);
    EXPECT_EQ(r.bottom - r.top, 720);
}

// A child window that rescales itself on a DPI change of its parent, as Qt does
// for a native child: its geometry times new/old DPI (96 -> 144 here).
LRESULT CALLBACK RescalingChildProc(HWND child, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_DPICHANGED_AFTERPARENT) {
        RECT r{};
        GetWindowRect(child, &r);
        MapWindowPoints(HWND_DESKTOP, GetParent(child), reinterpret_cast<POINT*>(&r), 2);
        SetWindowPos(child, nullptr, r.left * 3 / 2, r.top * 3 / 2, (r.right - r.left) * 3 / 2,
                     (r.bottom - r.top) * 3 / 2, SWP_NOZORDER | SWP_NOACTIVATE);
        SetPropW(child, L"rescaled", reinterpret_cast<HANDLE>(1));
        return 0;
    }
    return DefWindowProcW(child, message, wparam, lparam);
}

HWND MakeRescalingChild(HWND parent) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = RescalingChildProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"QxRescalingChild";
    RegisterClassW(&wc);
    return CreateWindowExW(0, L"QxRescalingChild", L"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, parent, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
}

TEST_F(HostWindowTest, AfterADpiChangeTheContentFillsTheClientAreaExactly) {
    Win32Window window;
    ASSERT_TRUE(window.CreateHost(L"Quorvex", {10, 10}, {640, 480}));
    HWND host = window.GetHandle();
    HWND child = MakeRescalingChild(host);
    ASSERT_NE(child, nullptr);
    window.EmbedContent(child);

    // 96 -> 144: the host takes the suggested rectangle (its WM_SIZE fits the
    // child), then the system tells the child, which scales itself once more.
    RECT suggested{30, 40, 30 + 960, 40 + 720};
    SendMessageW(host, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
    SendMessageW(child, WM_DPICHANGED_AFTERPARENT, 0, 0);
    EXPECT_NE(GetPropW(child, L"rescaled"), nullptr);  // its own procedure still runs

    const RECT client = ClientRect(host);
    RECT r{};
    GetWindowRect(child, &r);
    MapWindowPoints(HWND_DESKTOP, host, reinterpret_cast<POINT*>(&r), 2);
    EXPECT_EQ(r.left, client.left);
    EXPECT_EQ(r.top, client.top);
    EXPECT_EQ(r.right, client.right);
    EXPECT_EQ(r.bottom, client.bottom);

    // The content outlives the host with its own procedure back.
    SetParent(child, nullptr);
    window.DestroyHost();
    EXPECT_EQ(GetWindowLongPtrW(child, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&RescalingChildProc));
    DestroyWindow(child);
}

}  // namespace
}  // namespace qx::runner

namespace qx::runner {
namespace {

// Runs in the test's own wine prefix; the value is put back afterwards.
class ThemeSetting : public ::testing::Test {
protected:
    static constexpr wchar_t kKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
    void SetUp() override {
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_, nullptr),
                  ERROR_SUCCESS);
        DWORD size = sizeof saved_;
        hadValue_ = RegQueryValueExW(key_, L"AppsUseLightTheme", nullptr, &savedType_,
                                     reinterpret_cast<BYTE*>(saved_), &size) == ERROR_SUCCESS;
        savedSize_ = size;
    }
    void TearDown() override {
        if (hadValue_) {
            RegSetValueExW(key_, L"AppsUseLightTheme", 0, savedType_, reinterpret_cast<const BYTE*>(saved_),
                           savedSize_);
        } else {
            RegDeleteValueW(key_, L"AppsUseLightTheme");
        }
        RegCloseKey(key_);
    }
    void setDword(DWORD value) {
        RegSetValueExW(key_, L"AppsUseLightTheme", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                       sizeof value);
    }

    HKEY key_ = nullptr;
    bool hadValue_ = false;
    DWORD savedType_ = 0;
    DWORD savedSize_ = 0;
    wchar_t saved_[64] = {};
};

TEST_F(ThemeSetting, DarkExactlyWhenAppsUseLightThemeIsZero) {
    setDword(0);
    EXPECT_EQ(detail::DarkTitleBarWanted(), std::optional<bool>(true));
    setDword(1);
    EXPECT_EQ(detail::DarkTitleBarWanted(), std::optional<bool>(false));
    setDword(2);
    EXPECT_EQ(detail::DarkTitleBarWanted(), std::optional<bool>(false));

    const wchar_t text[] = L"0";
    RegSetValueExW(key_, L"AppsUseLightTheme", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text);
    EXPECT_EQ(detail::DarkTitleBarWanted(), std::nullopt) << "not a DWORD";
    RegDeleteValueW(key_, L"AppsUseLightTheme");
    EXPECT_EQ(detail::DarkTitleBarWanted(), std::nullopt);

    // Creation goes on whatever the setting.
    setDword(0);
    testengine::reset();
    EngineWindow window(MakeEngineProject(L"data", {}), true);
    EXPECT_TRUE(window.CreateHost(L"Quorvex", {10, 10}, {320, 240}));
}

}  // namespace
}  // namespace qx::runner
