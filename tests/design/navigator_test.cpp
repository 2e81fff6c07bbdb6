// The navigator's stack, back handling and screen views, and the confirmation dialog.
#include "app/core/telemetry/Analytics.h"
#include "app/design/ConfirmDialog.h"
#include "app/design/Navigator.h"
#include "sim/fakes/RecordingScreenViews.h"
#include "tests/design/DesignTestSupport.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include <memory>

namespace {

QWidget* page(const char* text) { return new QLabel(QString::fromLatin1(text)); }

struct NavFixture : ::testing::Test {
    std::shared_ptr<qx::sim::RecordingScreenViews> views = std::make_shared<qx::sim::RecordingScreenViews>();
    qx::AnalyticsRouteObserver observer;
    std::unique_ptr<qx::Navigator> nav = std::make_unique<qx::Navigator>();
    void SetUp() override {
        qx::Analytics::enable(views);
        nav->addObserver(&observer);
        nav->setRoot(page("home"), {"home"});
        views->screens.clear();
    }
    void TearDown() override {
        nav.reset();
        qx::Analytics::enable(nullptr);
        qx::test::settle();
    }
};

}  // namespace

TEST_F(NavFixture, PushPopAndPopToFirstReportTheVisibleNamedPage) {
    std::vector<QVariant> results;
    nav->push(page("a"), {"AddEmailScreen"}, [&](const QVariant& r) { results.push_back(r); });
    nav->push(page("b"), {});  // unnamed: no screen view
    nav->push(page("c"), {"DevicesScreen"});
    EXPECT_EQ(nav->depth(), 4);
    EXPECT_TRUE(nav->pop(QStringLiteral("done")));
    EXPECT_EQ(nav->top()->isVisibleTo(nav.get()), true);
    nav->popToFirst();
    EXPECT_EQ(nav->depth(), 1);
    EXPECT_FALSE(nav->pop());  // the first page stays
    EXPECT_EQ(views->screens,
              (std::vector<std::string>{"AddEmailScreen", "DevicesScreen", "AddEmailScreen", "home"}));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_FALSE(results[0].isValid());  // popped by popToFirst, no result
}

TEST_F(NavFixture, NamedRoutesAndTheAppNavigator) {
    nav->registerRoute("game", [] { return page("game"); });
    EXPECT_TRUE(nav->pushNamed("game"));
    EXPECT_FALSE(nav->pushNamed("nope"));
    EXPECT_EQ(nav->routeNames(), (std::vector<std::string>{"home", "game"}));
    EXPECT_EQ(views->screens, std::vector<std::string>{"game"});
    // A name asked for by the desktop may push its page under the screen's own route name.
    nav->registerRoute("perapp", [] { return page("perapp"); }, {"PerAppScreen"});
    EXPECT_TRUE(nav->pushNamed("perapp"));
    EXPECT_EQ(nav->topRoute()->name, "PerAppScreen");
    EXPECT_EQ(views->screens, (std::vector<std::string>{"game", "PerAppScreen"}));

    qx::Navigator::setApp(nav.get());
    QWidget loose;
    EXPECT_EQ(qx::Navigator::of(&loose), nav.get());
    EXPECT_EQ(qx::Navigator::of(nav->top()), nav.get());
    qx::Navigator::setApp(nullptr);
}

TEST_F(NavFixture, BackRequestsAskThePageFirst) {
    QWidget* p = page("servers");
    int handled = 0;
    bool searchOpen = true;
    qx::Navigator::setBackHandler(p, [&] {
        if (!searchOpen) return false;
        searchOpen = false;  // the page closes its search instead
        ++handled;
        return true;
    });
    nav->push(p, {"servers"});
    qx::test::key(nav.get(), Qt::Key_Escape);
    EXPECT_EQ(nav->depth(), 2);
    EXPECT_EQ(handled, 1);
    EXPECT_TRUE(nav->maybePop());
    EXPECT_EQ(nav->depth(), 1);
}

TEST_F(NavFixture, APageCanRemoveItselfFromUnderneath) {
    QWidget* a = page("a");
    nav->push(a, {"a"});
    nav->push(page("b"), {"b"});
    views->screens.clear();
    EXPECT_TRUE(nav->remove(a));
    EXPECT_EQ(nav->routeNames(), (std::vector<std::string>{"home", "b"}));
    EXPECT_TRUE(views->screens.empty());  // the visible page did not change
}

struct DialogFixture : ::testing::Test {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    qx::ConfirmSpec spec{.title = QStringLiteral("Delete <b>device</b>?"),
                         .body = QStringLiteral("It will be signed out."),
                         .noLabel = QStringLiteral("Cancel"),
                         .yesLabel = QStringLiteral("Delete"),
                         .yesTone = qx::DialogTone::danger};
    void SetUp() override {
        window->resize(400, 600);
        window->show();
    }
    qx::detail::ConfirmDialog* dialog() { return window->findChild<qx::detail::ConfirmDialog*>(); }
};

TEST_F(DialogFixture, AnswersByButtonAndNoForEveryOtherWayOut) {
    std::vector<bool> answers;
    auto ask = [&] { qx::askConfirm(window.get(), spec, [&](bool yes) { answers.push_back(yes); }); };

    ask();
    ASSERT_NE(dialog(), nullptr);
    EXPECT_TRUE(answers.empty());  // returned at once, nothing answered yet
    static_cast<QPushButton*>(dialog()->yesButton())->click();
    qx::test::settle();
    ask();
    static_cast<QPushButton*>(dialog()->noButton())->click();
    qx::test::settle();
    ask();
    qx::test::key(dialog(), Qt::Key_Escape);
    qx::test::settle();
    ask();
    qx::test::click(dialog(), {3, 3});  // the barrier
    qx::test::settle();
    ask();
    window.reset();  // the window goes away with the dialog open
    EXPECT_EQ(answers, (std::vector<bool>{true, false, false, false, false}));
}

TEST_F(DialogFixture, TextsArePlainAndTheChosenButtonHasFocus) {
    spec.focusNo = true;
    qx::askConfirm(window.get(), spec, [](bool) {});
    auto* d = dialog();
    ASSERT_NE(d, nullptr);
    for (auto* l : d->findChildren<QLabel*>()) EXPECT_EQ(l->textFormat(), Qt::PlainText);
    EXPECT_TRUE(d->noButton()->hasFocus() || QApplication::focusWidget() == nullptr);
    d->finish(false);
}

TEST_F(DialogFixture, AwaitableAnswer) {
    auto task = qx::confirm(window.get(), spec);
    bool got = false, value = true;
    [](qx::Task<bool> t, bool* g, bool* v) -> qx::Task<void> {
        *v = co_await t;
        *g = true;
    }(std::move(task), &got, &value);
    ASSERT_FALSE(got);
    qx::test::key(dialog(), Qt::Key_Escape);
    EXPECT_TRUE(got);
    EXPECT_FALSE(value);
}
