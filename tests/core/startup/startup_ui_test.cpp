// The Qt side of the entry: the error view and the first-frame action.
#include "app/core/startup/ErrorView.h"
#include "app/core/startup/QtUiHost.h"
#include "platform/ports/EngineHost.h"
#include "platform/qt/GuardedApplication.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QVariant>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

TEST(ErrorView, ShowsTheErrorAndStackAsPlainTextTopLeft) {
    std::unique_ptr<QWidget> view(qx::makeErrorView({"Bad <b>state</b>", "#0 build\n#1 mount"}));
    auto* area = qobject_cast<QScrollArea*>(view.get());
    ASSERT_NE(area, nullptr);
    auto* label = qobject_cast<QLabel*>(area->widget());
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("QX ERR:\nBad <b>state</b>\n\n#0 build\n#1 mount"));
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->alignment(), Qt::AlignLeft | Qt::AlignTop);
}

TEST(ErrorView, InstalledBuilderIsUsed) {
    qx::setErrorViewBuilder({});
    std::unique_ptr<QWidget> bare(qx::buildErrorView({"x", ""}));
    EXPECT_EQ(qobject_cast<QScrollArea*>(bare.get()), nullptr);
    qx::QtUiHost host(false);
    host.installErrorView();
    std::unique_ptr<QWidget> view(qx::buildErrorView({"x", ""}));
    EXPECT_NE(qobject_cast<QScrollArea*>(view.get()), nullptr);
    qx::setErrorViewBuilder({});
}

namespace {
// Until the first frame's action ran: real time, a generous bound (a loaded machine paints late).
void waitForFrame(const int& fired) {
    QElapsedTimer t;
    t.start();
    while (fired == 0 && t.elapsed() < 20'000) QApplication::processEvents(QEventLoop::AllEvents, 20);
}
}  // namespace

TEST(QtUiHost, FirstFrameActionRunsOnceForShownAndHiddenWindows) {
    for (bool shown : {true, false}) {
        qx::QtUiHost host(shown);
        host.ensureBinding();
        host.runBootView();
        ASSERT_NE(host.window(), nullptr);
        EXPECT_EQ(host.window()->windowTitle(), QStringLiteral("Quorvex"));
        EXPECT_EQ(host.window()->isVisible(), shown);
        int fired = 0;
        host.onFirstFrame([&] { ++fired; });
        waitForFrame(fired);
        host.window()->update();
        for (int i = 0; i < 20; ++i) QApplication::processEvents();
        EXPECT_EQ(fired, 1) << (shown ? "shown" : "hidden");
    }
}

// Asked while the boot view is being made (the view's own boot does so), the action waits for the
// view and runs after its first frame, once.
TEST(QtUiHost, FirstFrameActionAskedBeforeTheViewWaitsForIt) {
    qx::QtUiHost* host = nullptr;
    int fired = 0;
    bool viewThere = false;
    qx::QtUiHost h(true, [&]() -> QWidget* {
        host->onFirstFrame([&] {
            viewThere = host->window() != nullptr && host->window()->isVisible();
            ++fired;
        });
        return new QWidget;
    });
    host = &h;
    h.ensureBinding();
    h.runBootView();
    EXPECT_EQ(fired, 0);
    waitForFrame(fired);
    h.window()->update();
    for (int i = 0; i < 20; ++i) QApplication::processEvents();
    EXPECT_EQ(fired, 1);
    EXPECT_TRUE(viewThere);
}

// Hosted by a runner's engine: the boot view fills the engine's view (no window
// of its own, nothing shown by the host), the engine's property finds that view,
// and the first frame is the one the engine draws, also while its window is hidden.
TEST(QtUiHost, HostedTheBootViewFillsTheEnginesView) {
    EXPECT_EQ(qx::QtUiHost::engineView(), nullptr) << "no engine, no view";
    QWidget engineView;
    auto* layout = new QVBoxLayout(&engineView);
    layout->setContentsMargins(0, 0, 0, 0);
    engineView.resize(640, 400);
    qApp->setProperty(qx::engine_host::kViewProperty, QVariant::fromValue<QObject*>(&engineView));
    EXPECT_EQ(qx::QtUiHost::engineView(), &engineView);
    qApp->setProperty(qx::engine_host::kViewProperty, QVariant());

    int fired = 0;
    {
        // The boot view's own area is covered by an opaque child: only the child paints.
        qx::QtUiHost host(&engineView, [] {
            auto* boot = new QWidget;
            auto* cover = new QLabel(QStringLiteral("boot"), boot);
            cover->setAutoFillBackground(true);
            auto* l = new QVBoxLayout(boot);
            l->setContentsMargins(0, 0, 0, 0);
            l->addWidget(cover);
            return boot;
        });
        host.ensureBinding();
        host.runBootView();
        QWidget* view = host.window();
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->parentWidget(), &engineView);
        EXPECT_FALSE(view->isWindow());
        EXPECT_FALSE(engineView.isVisible()) << "the engine shows its view, not the host";
        host.onFirstFrame([&] { ++fired; });
        engineView.show();
        QImage frame(engineView.size(), QImage::Format_ARGB32_Premultiplied);
        engineView.render(&frame);
        waitForFrame(fired);
        EXPECT_EQ(fired, 1);
        EXPECT_EQ(view->size(), engineView.size());
        engineView.render(&frame);
        for (int i = 0; i < 20; ++i) QApplication::processEvents();
        EXPECT_EQ(fired, 1) << "once";
    }
    EXPECT_EQ(engineView.findChildren<QLabel*>().size(), 1) << "the engine's view keeps the boot view";
}

namespace {

// A handler that throws. (Its own event type: a mouse event's copies inside Qt,
// built without exceptions, would stay behind as leaks the sanitizer counts.)
constexpr auto kFailingEvent = static_cast<QEvent::Type>(QEvent::User + 7);
class ThrowsInItsHandler final : public QWidget {
protected:
    bool event(QEvent* e) override {
        if (e->type() == kFailingEvent) throw std::runtime_error("handler failed");
        return QWidget::event(e);
    }
};

struct HookedUiErrors {
    std::vector<std::string> seen;
    qx::QtUiHost host{false};
    HookedUiErrors() {
        qx::setUiErrorHook([this](const qx::UiError& e) { seen.push_back(e.exception); });
        host.installErrorView();  // the entry's step: the error view and the application's error sink
    }
    ~HookedUiErrors() {
        qx::setUiErrorHook({});
        qx::setErrorViewBuilder({});
        qx::GuardedApplication::installUiErrorSink(nullptr);
    }
};

}  // namespace

// The application object is the program's own (the test entry makes the same
// one): what an event handler throws is reported as a UI error and the loop goes on.
TEST(UiErrors, AnExceptionOutOfAnEventHandlerIsReportedAndTheLoopGoesOn) {
    HookedUiErrors hooked;
    ThrowsInItsHandler w;
    w.resize(40, 40);
    w.show();
    QEvent failing(kFailingEvent);
    EXPECT_FALSE(QApplication::sendEvent(&w, &failing));
    QMetaObject::invokeMethod(qApp, [] { throw std::logic_error("queued call failed"); }, Qt::QueuedConnection);
    bool after = false;
    QMetaObject::invokeMethod(qApp, [&] { after = true; }, Qt::QueuedConnection);
    for (int i = 0; i < 20 && !after; ++i) QApplication::processEvents();
    EXPECT_TRUE(after);
    EXPECT_EQ(hooked.seen, (std::vector<std::string>{"handler failed", "queued call failed"}));
}

TEST(UiErrors, APageWhoseBuildThrowsIsTheErrorViewAndIsReported) {
    HookedUiErrors hooked;
    std::unique_ptr<QWidget> page(qx::buildOrErrorView([]() -> QWidget* { throw std::runtime_error("no page"); }));
    auto* area = qobject_cast<QScrollArea*>(page.get());
    ASSERT_NE(area, nullptr);
    EXPECT_TRUE(qobject_cast<QLabel*>(area->widget())->text().startsWith(QStringLiteral("QX ERR:\nno page")));
    EXPECT_EQ(hooked.seen, (std::vector<std::string>{"no page"}));
    std::unique_ptr<QWidget> fine(qx::buildOrErrorView([] { return new QLabel; }));
    EXPECT_NE(qobject_cast<QLabel*>(fine.get()), nullptr);
    EXPECT_EQ(hooked.seen.size(), 1u);
}
