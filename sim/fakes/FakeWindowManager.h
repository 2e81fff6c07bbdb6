#pragma once
#include "platform/ports/WindowManager.h"
#include "sim/fakes/Scripted.h"

namespace qx::sim {

// Keeps the window's state so tests can assert both the calls and the outcome.
class FakeWindowManager final : public WindowManager, public Scripted {
public:
    using Scripted::Scripted;
    bool visible = false, maximized = false, minimized = false, focusedNow = false;
    bool frameless = false, alwaysOnTop = false, skipTaskbar = false, preventClose = false;
    bool destroyed = false;
    TitleBarStyle titleBar = TitleBarStyle::Normal;
    Rect rect{100, 100, 380, 640};
    Size screen{1920, 1080};

    Task<void> ensureInitialized() override { co_await enter("ensureInitialized"); }
    Task<void> waitUntilReadyToShow() override { co_await enter("waitUntilReadyToShow"); }
    Task<void> show() override {
        co_await enter("show");
        visible = true;
        minimized = false;
        tell();
    }
    Task<void> hide() override {
        co_await enter("hide");
        visible = false;
        tell();
    }
    Task<void> focus() override {
        co_await enter("focus");
        focusedNow = true;
    }
    Task<bool> isVisible() override {
        co_await enter("isVisible");
        co_return visible;
    }
    Task<bool> isMaximized() override {
        co_await enter("isMaximized");
        co_return maximized;
    }
    Task<void> minimize() override {
        co_await enter("minimize");
        minimized = true;
        tell();
    }
    Task<void> maximize() override {
        co_await enter("maximize");
        maximized = true;
        tell();
    }
    Task<void> unmaximize() override {
        co_await enter("unmaximize");
        maximized = false;
        tell();
    }
    Task<Rect> getBounds() override {
        co_await enter("getBounds");
        co_return rect;
    }
    Task<void> setBounds(Rect r) override {
        co_await enter("setBounds", describe(r));
        rect = r;
    }
    Task<Size> getSize() override {
        co_await enter("getSize");
        co_return Size{rect.width, rect.height};
    }
    Task<void> setSize(Size s) override {
        co_await enter("setSize", std::to_string(s.width) + "x" + std::to_string(s.height));
        rect.width = s.width;
        rect.height = s.height;
    }
    Task<Point> getPosition() override {
        co_await enter("getPosition");
        co_return Point{rect.x, rect.y};
    }
    Task<void> setPosition(Point p) override {
        co_await enter("setPosition", std::to_string(p.x) + "," + std::to_string(p.y));
        rect.x = p.x;
        rect.y = p.y;
    }
    Task<void> center() override {
        co_await enter("center");
        rect.x = (screen.width - rect.width) / 2;
        rect.y = (screen.height - rect.height) / 2;
    }
    Task<void> setAsFrameless() override {
        co_await enter("setAsFrameless");
        frameless = true;
    }
    Task<void> setTitleBarStyle(TitleBarStyle s) override {
        co_await enter("setTitleBarStyle", s == TitleBarStyle::Hidden ? "hidden" : "normal");
        titleBar = s;
    }
    Task<void> setAlwaysOnTop(bool on) override {
        co_await enter("setAlwaysOnTop", on ? "1" : "0");
        alwaysOnTop = on;
    }
    Task<void> setSkipTaskbar(bool skip) override {
        co_await enter("setSkipTaskbar", skip ? "1" : "0");
        skipTaskbar = skip;
    }
    Task<void> setPreventClose(bool p) override {
        co_await enter("setPreventClose", p ? "1" : "0");
        preventClose = p;
    }
    Task<bool> isPreventClose() override {
        co_await enter("isPreventClose");
        co_return preventClose;
    }
    Task<void> startDragging() override { co_await enter("startDragging"); }
    Task<void> destroy() override {
        co_await enter("destroy");
        destroyed = true;
        visible = false;
        tell();
    }
    // A read of the state, not a call on the window: not recorded.
    Task<WindowState> windowState() override { co_return current(); }

    WindowState current() const { return WindowState{visible, minimized, maximized}; }
    // As the window's own messages say a change that came by other means (the caption, Win+Up).
    void tell() {
        if (current() == told_) return;
        told_ = current();
        stateChanged.notify(told_);
    }

    WindowState told_;

    static std::string describe(const Rect& r) {
        return std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.width) + "x" +
               std::to_string(r.height);
    }
};

}  // namespace qx::sim
