// The 5 s tray check under wine, on a real icon of a real window: the shell's
// rectangle query answers "not implemented" there (wine 8), which says nothing
// about the icon, so in a minute of checks the icon is never removed and stays.
#include "app/core/desktop/TrayKeepAlive.h"
#include "base/async/Combinators.h"
#include "platform/win/desktop/TrayIconCheck.h"
#include "platform/win/desktop/Win32Tray.h"
#include "sim/clock/VirtualClock.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>

using namespace qx;

namespace {

constexpr wchar_t kClass[] = L"QX_TRAY_WATCH_TEST_WINDOW";

std::string shippedIcon() {
    wchar_t exe[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    const auto icon = std::filesystem::path(exe).parent_path() / L"tray_icon.ico";
    return icon.string();  // the build folder is ASCII
}

}  // namespace

TEST(TrayWatch, TheCheckThatCannotTellNeverRemovesTheIcon) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kClass;
    RegisterClassW(&wc);
    HWND window = CreateWindowExW(0, kClass, L"Quorvex watch", WS_OVERLAPPEDWINDOW, 100, 100, 640, 480, nullptr,
                                  nullptr, wc.hInstance, nullptr);
    ASSERT_TRUE(window);
    int removed = 0, added = 0, checks = 0;
    {
        win::Win32Tray tray(window);
        ASSERT_TRUE(tray.setIcon(shippedIcon()));
        sim::VirtualClock clock;
        auto exists = [&] {
            ++checks;
            return win::trayIconExistsFor(kClass, L"Quorvex watch");
        };
        TrayKeepAlive::Action add = [&]() -> Task<void> {
            ++added;
            tray.setIcon(shippedIcon());
            co_return;
        };
        TrayKeepAlive::Action destroy = [&]() -> Task<void> {
            ++removed;
            tray.remove();
            co_return;
        };
        auto alive = [&] { return clock.elapsed() < 60'000; };
        TrayKeepAlive::Delay wait = [&clock](std::int64_t ms) -> Task<void> { co_await delay(clock, ms); };
        auto watch = TrayKeepAlive::watchTrayIcon(exists, add, destroy, alive, wait, clock);
        clock.advance(61'000);
        EXPECT_GE(checks, 11);
        EXPECT_EQ(removed, 0);
        EXPECT_EQ(added, 0);
        EXPECT_TRUE(tray.isAdded());
        tray.remove();
    }
    DestroyWindow(window);
}
