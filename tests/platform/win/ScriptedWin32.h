#pragma once
// Scripted stand-ins of the Win32 window, tray icon and launcher below the
// Qt-side Windows adapters: they record what is asked and answer as told.
#include "platform/win/desktop/DesktopOps.h"
#include "platform/win/process/ProcessLauncher.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qx::test {

using win::WinRect;

struct ScriptedWindow final : win::WindowOps {
    WinRect rect{10, 20, 1930, 1100};
    double dpiScale = 1.5;
    std::vector<std::string> calls;
    void show() override { calls.push_back("show"); }
    void hide() override { calls.push_back("hide"); }
    void focus() override { calls.push_back("focus"); }
    bool isVisible() const override { return true; }
    bool isMaximized() const override { return false; }
    void minimize() override {}
    void maximize() override {}
    void unmaximize() override {}
    WinRect bounds() const override { return rect; }
    void setBounds(const WinRect& r) override { rect = r; }
    void setSize(int w, int h) override { calls.push_back("size " + std::to_string(w) + "x" + std::to_string(h)); }
    double scale() const override { return dpiScale; }
    void center() override {}
    void setFrameless() override { calls.push_back("frameless"); }
    void setHiddenTitleBar() override { calls.push_back("hidden title bar"); }
    void setNormalTitleBar() override { calls.push_back("normal"); }
    void setAlwaysOnTop(bool) override {}
    void setSkipTaskbar(bool) override {}
    void setPreventClose(bool) override {}
    bool isPreventClose() const override { return false; }
    void startDragging() override {}
    void destroyLater() override { calls.push_back("destroy"); }
    State now;
    State state() const override { return now; }
    // As the window's messages tell it.
    void change(State s) {
        now = s;
        if (onState) onState(s);
    }
};

struct ScriptedTray final : win::TrayOps {
    bool accept = true;
    std::vector<win::NativeMenuItem> items;
    std::optional<WinRect> rect;
    bool setIcon(const std::string&) override { return accept; }
    bool setToolTip(const std::string&) override { return true; }
    void setMenu(std::vector<win::NativeMenuItem> i) override { items = std::move(i); }
    void popUpMenu() override {
        if (onMenuItem) onMenuItem("quit");
    }
    std::optional<WinRect> iconRect() const override { return rect; }
    void remove() override {}
};

// Answers every launch at once on the loop with the scripted outcome.
struct ScriptedLauncher final : win::ProcessLauncher {
    struct Proc final : win::LaunchedProcess {
        bool started() const override { return true; }
        bool running() const override { return false; }
        std::int64_t pid() const override { return 4242; }
        void kill() override {}
    };
    win::LaunchOutcome answer;
    std::vector<win::LaunchSpec> seen;
    std::shared_ptr<win::LaunchedProcess> launch(win::LaunchSpec spec, Clock&, win::PostToLoop post,
                                                 Done done) override {
        seen.push_back(spec);
        const win::LaunchOutcome o = answer;
        post([o, done] { done(o); });
        return std::make_shared<Proc>();
    }
};

}  // namespace qx::test
