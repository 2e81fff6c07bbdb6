// The Qt side of the entry: the error view and the first-frame action.
#include "app/core/startup/ErrorView.h"
#include "app/core/startup/QtUiHost.h"
#include "platform/ports/EngineHost.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QVariant>

#include <memory>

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
