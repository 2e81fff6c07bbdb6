// The Qt side of the entry: the error view and the first-frame action.
#include "app/core/startup/ErrorView.h"
#include "app/core/startup/QtUiHost.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QScrollArea>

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
