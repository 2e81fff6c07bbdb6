// The runner's application object under wine: a handler that throws while Qt
// dispatches a Windows message (a click on the window, a posted event) is caught
// before it reaches the window procedure, reported to the application's sink, and
// the message loop goes on.
#include "app/core/startup/ErrorView.h"
#include "app/core/startup/UiErrors.h"
#include "platform/qt/GuardedApplication.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <QElapsedTimer>
#include <QEvent>
#include <QWidget>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr auto kFailingEvent = static_cast<QEvent::Type>(QEvent::User + 9);

class Throwing final : public QWidget {
protected:
    void mousePressEvent(QMouseEvent*) override { throw std::runtime_error("press failed"); }
    bool event(QEvent* e) override {
        if (e->type() == kFailingEvent) throw std::logic_error("posted event failed");
        return QWidget::event(e);
    }
};

bool pumpUntil(const std::function<bool()>& done) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 10'000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

}  // namespace

TEST(UiErrorGuard, AThrowInsideTheWindowsMessageLoopIsReportedAndTheLoopGoesOn) {
    static int argc = 1;
    static char name[] = "win_ui_error_guard_test";
    static char* argv[] = {name, nullptr};
    qx::GuardedApplication app(argc, argv);
    std::vector<std::string> seen;
    qx::setUiErrorHook([&](const qx::UiError& e) { seen.push_back(e.exception); });
    qx::GuardedApplication::installUiErrorSink(new qx::UiErrorSink(&app));

    Throwing w;
    w.resize(120, 80);
    w.show();
    auto* hwnd = reinterpret_cast<HWND>(w.winId());
    ASSERT_TRUE(pumpUntil([&] { return IsWindowVisible(hwnd) != FALSE; }));
    PostMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
    PostMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(10, 10));
    ASSERT_TRUE(pumpUntil([&] { return !seen.empty(); })) << "the click's error never arrived";
    QCoreApplication::postEvent(&w, new QEvent(kFailingEvent));
    ASSERT_TRUE(pumpUntil([&] { return seen.size() >= 2; }));
    bool after = false;
    QMetaObject::invokeMethod(&app, [&] { after = true; }, Qt::QueuedConnection);
    EXPECT_TRUE(pumpUntil([&] { return after; })) << "the loop went on";
    EXPECT_EQ(seen, (std::vector<std::string>{"press failed", "posted event failed"}));
    qx::setUiErrorHook({});
}
