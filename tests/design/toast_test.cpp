// Bottom and top toasts: one visible at a time, display times, the top slot.
#include "app/design/Animation.h"
#include "app/design/QXToast.h"
#include "tests/design/DesignTestSupport.h"

#include <gtest/gtest.h>

#include <QEnterEvent>
#include <QLineEdit>

#include <memory>

using qx::detail::QXToastBody;
using qx::detail::ToastMessenger;

struct ToastFixture : ::testing::Test {
    qx::sim::ScopedVirtualClock clock;
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    void SetUp() override {
        window->resize(420, 640);
        window->show();
    }
    void TearDown() override {
        window.reset();
        qx::test::settle();
    }
    QList<QXToastBody*> bodies() {
        qx::test::settle();
        QList<QXToastBody*> out;
        for (auto* b : window->findChildren<QXToastBody*>())
            if (b->isVisible()) out << b;
        return out;
    }
    void run(std::int64_t ms) {
        clock->advance(ms);
        qx::test::settle();
    }
};

TEST_F(ToastFixture, ThreeInARowTheFirstLeavesTheSecondNeverShowsTheThirdFollows) {
    std::vector<QString> seen;
    qx::showQXToast(window.get(), QStringLiteral("one"), qx::QXToastType::info);
    auto& m = ToastMessenger::of(window.get());
    run(300);
    qx::showQXToast(window.get(), QStringLiteral("two"), qx::QXToastType::info);
    qx::showQXToast(window.get(), QStringLiteral("three"), qx::QXToastType::error);
    EXPECT_EQ(m.waiting(), 1);
    for (int t = 0; t < 1000; t += 16) {
        clock->advance(16);
        for (auto* b : bodies())
            if (seen.empty() || seen.back() != b->message()) seen.push_back(b->message());
    }
    EXPECT_EQ(seen, (std::vector<QString>{QStringLiteral("one"), QStringLiteral("three")}));
    ASSERT_EQ(bodies().size(), 1);
    EXPECT_EQ(bodies().first()->type(), qx::QXToastType::error);
}

TEST_F(ToastFixture, DisplayTimesWithAndWithoutAction) {
    auto& m = ToastMessenger::of(window.get());
    // A label without an action is no action: 3.4 s, message only.
    qx::showQXToast(window.get(), QStringLiteral("plain"), qx::QXToastType::success, QStringLiteral("Undo"));
    run(300);
    ASSERT_NE(m.current(), nullptr);
    EXPECT_FALSE(m.current()->hasAction());
    run(3300);
    EXPECT_NE(m.current(), nullptr);
    run(400);
    EXPECT_EQ(m.current(), nullptr);

    int actions = 0;
    qx::showQXToast(window.get(), QStringLiteral("act"), qx::QXToastType::error, QStringLiteral("Retry"),
                    [&] { ++actions; });
    run(300);
    ASSERT_TRUE(m.current() && m.current()->hasAction());
    run(6800);
    EXPECT_NE(m.current(), nullptr);
    // The action hides the toast first, then runs.
    qx::test::click(m.current(), m.current()->actionRect().center());
    EXPECT_EQ(actions, 1);
    run(300);
    EXPECT_EQ(m.current(), nullptr);
}

TEST_F(ToastFixture, BottomToastSitsAboveTheBottomEdge) {
    qx::showQXToast(window.get(), QStringLiteral("a rather long message that needs more than one line to be shown "
                                                 "inside the toast card"),
                    qx::QXToastType::info);
    auto* body = ToastMessenger::of(window.get()).current();
    ASSERT_NE(body, nullptr);
    // Card 12 px from the sides and 14 px above the bottom; the widget has 16 px of glow room around it.
    EXPECT_EQ(body->geometry().left() + 16, 12);
    EXPECT_EQ(body->geometry().right() + 1 - 16, 420 - 12);
    EXPECT_EQ(body->geometry().bottom() + 1 - 16, 640 - 14);
    EXPECT_GT(body->height() - 32, 60);  // two lines and the badge
}

TEST_F(ToastFixture, TwoTopToastsWithin4200msTheFirstVanishesAtOnce) {
    qx::showQXTopToast(window.get(), QStringLiteral("first"), qx::QXIcon::download, QStringLiteral("View"), [] {});
    auto* first = qx::detail::currentTopToast();
    ASSERT_NE(first, nullptr);
    run(2000);
    qx::showQXTopToast(window.get(), QStringLiteral("second"), qx::QXIcon::download, QStringLiteral("View"), [] {},
                       QStringLiteral("file.mp4"));
    auto* second = qx::detail::currentTopToast();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->title(), QStringLiteral("second"));
    EXPECT_TRUE(second->showsSubtitle());
    // The first one's timer (due at 4200 ms) must not close the second.
    run(2300);
    EXPECT_EQ(qx::detail::currentTopToast(), second);
    EXPECT_EQ(window->findChildren<qx::detail::QXTopToastBody*>().size(), 1);
    run(1800);  // 4100 ms after the second
    EXPECT_EQ(qx::detail::currentTopToast(), second);
    run(700);  // its 4200 ms and the 460 ms exit
    EXPECT_EQ(qx::detail::currentTopToast(), nullptr);
    EXPECT_TRUE(window->findChildren<qx::detail::QXTopToastBody*>().isEmpty());
}

TEST_F(ToastFixture, TopToastSubtitleOfSpacesIsLeftOutAndTheActionDismisses) {
    int actions = 0;
    qx::showQXDownloadToast(window.get(), QStringLiteral("Download started"), QStringLiteral("   "),
                            QStringLiteral("View"), [&] { ++actions; });
    auto* t = qx::detail::currentTopToast();
    ASSERT_NE(t, nullptr);
    EXPECT_FALSE(t->showsSubtitle());
    EXPECT_EQ(t->geometry().top() + 16, 8);
    run(500);
    qx::test::click(t, t->actionRect().center());
    EXPECT_EQ(actions, 1);
    run(500);
    EXPECT_EQ(qx::detail::currentTopToast(), nullptr);
}

// A toast's time stands still while the person is on it: it has the keyboard
// focus, or the pointer is over it; it runs on with what it had left after.
TEST_F(ToastFixture, ATimerStandsStillWhileTheToastHasTheFocusOrThePointer) {
    enum class On { focus, pointer };
    auto* field = new QLineEdit(window.get());
    field->show();
    qx::test::showActive(window.get());
    for (const On on : {On::focus, On::pointer}) {
        const char* name = on == On::focus ? "focus" : "pointer";
        auto hold = [&](QWidget* w) {
            if (on == On::focus) {
                w->setFocus(Qt::TabFocusReason);
                return;
            }
            QEnterEvent enter(QPointF(20, 20), QPointF(20, 20), w->mapToGlobal(QPointF(20, 20)));
            QApplication::sendEvent(w, &enter);
        };
        auto letGo = [&](QWidget* w) {
            if (on == On::focus) {
                field->setFocus(Qt::TabFocusReason);
                return;
            }
            QEvent leave(QEvent::Leave);
            QApplication::sendEvent(w, &leave);
        };
        field->setFocus(Qt::TabFocusReason);

        // The top toast (4200 ms): held after a second, still there 20 s later, gone once let go.
        qx::showQXTopToast(window.get(), QStringLiteral("Download started"), qx::QXIcon::download,
                           QStringLiteral("View"), [] {});
        qx::detail::QXTopToastBody* top = qx::detail::currentTopToast();
        ASSERT_NE(top, nullptr) << name;
        run(1000);
        hold(top);
        const std::int64_t left = top->timeLeftMs();
        EXPECT_GT(left, 2000) << name;
        run(20'000);
        EXPECT_EQ(qx::detail::currentTopToast(), top) << name;
        EXPECT_EQ(top->timeLeftMs(), left) << name;
        letGo(top);
        run(left + 600);
        EXPECT_EQ(qx::detail::currentTopToast(), nullptr) << name;

        // The bottom one with an action (7000 ms once shown): the same.
        auto& m = ToastMessenger::of(window.get());
        qx::showQXToast(window.get(), QStringLiteral("Deleted"), qx::QXToastType::info, QStringLiteral("Undo"), [] {});
        run(1300);
        QXToastBody* bottom = m.current();
        ASSERT_NE(bottom, nullptr) << name;
        hold(bottom);
        run(20'000);
        EXPECT_EQ(m.current(), bottom) << name;
        letGo(bottom);
        run(6500);  // less than its whole time: it ran on with what it had left
        EXPECT_EQ(m.current(), nullptr) << name;
    }
}
