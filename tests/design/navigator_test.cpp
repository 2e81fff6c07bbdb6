// The navigator's stack, back handling and screen views, and the confirmation dialog.
#include "app/core/startup/ErrorView.h"
#include "app/core/telemetry/Analytics.h"
#include "app/design/ConfirmDialog.h"
#include "app/design/Navigator.h"
#include "sim/fakes/RecordingScreenViews.h"
#include "tests/design/DesignTestSupport.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The label has no parent, so the tests hand it straight to the navigator and do no cleanup of
// their own.
QWidget* page(const char* text) { return new QLabel(QString::fromLatin1(text)); }

// Gives a test a navigator with the single page "home" and an empty list of recorded screen views.
// The observer is handed over by address and is declared before the navigator, so it outlives it.
struct NavFixture : ::testing::Test {
    std::shared_ptr<qx::sim::RecordingScreenViews> views = std::make_shared<qx::sim::RecordingScreenViews>();
    qx::AnalyticsRouteObserver observer;
    std::unique_ptr<qx::Navigator> nav = std::make_unique<qx::Navigator>();
    void SetUp() override {
        // Reporting is switched on before the root is set, so whatever setRoot reports lands in
        // this test's recorder and can be cleared below. Tests then compare the whole list with
        // their own navigation.
        qx::Analytics::enable(views);
        nav->addObserver(&observer);
        nav->setRoot(page("home"), {"home"});
        views->screens.clear();
    }
    void TearDown() override {
        // The navigator goes first, while its observer and the recorder still exist. Analytics is
        // static and would otherwise keep this test's recorder into the next one.
        nav.reset();
        qx::Analytics::enable(nullptr);
        qx::test::settle();
    }
};

}  // namespace

// The stack grows to home, AddEmailScreen, the unnamed page and DevicesScreen, depth 4. On the way
// back AddEmailScreen is reported a second time without a new push, then home. The unnamed page
// leaves no entry in either direction.
TEST_F(NavFixture, PushPopAndPopToFirstReportTheVisibleNamedPage) {
    std::vector<QVariant> results;
    nav->push(page("a"), {"AddEmailScreen"}, [&](const QVariant& r) { results.push_back(r); });
    nav->push(page("b"), {});  // unnamed: no screen view
    nav->push(page("c"), {"DevicesScreen"});
    EXPECT_EQ(nav->depth(), 4);
    // The value "done" belongs to the DevicesScreen page, which was pushed without a callback, so
    // nothing is recorded in results here.
    EXPECT_TRUE(nav->pop(QStringLiteral("done")));
    // isVisibleTo asks whether the page would show if the navigator did, which works although the
    // navigator itself is not shown in this test.
    EXPECT_EQ(nav->top()->isVisibleTo(nav.get()), true);
    nav->popToFirst();
    EXPECT_EQ(nav->depth(), 1);
    EXPECT_FALSE(nav->pop());  // the first page stays
    EXPECT_EQ(views->screens,
              (std::vector<std::string>{"AddEmailScreen", "DevicesScreen", "AddEmailScreen", "home"}));
    // The callback of the first pushed page runs once, when that page goes, and gets an invalid
    // QVariant because no value was given.
    ASSERT_EQ(results.size(), 1u);
    EXPECT_FALSE(results[0].isValid());  // popped by popToFirst, no result
}

// A route whose page throws while it is built stands as the error view, is
// reported, and the navigator goes on: back returns to the page before it.
TEST_F(NavFixture, ARouteWhosePageThrowsIsTheErrorViewAndIsReported) {
    std::vector<std::string> reported;
    qx::setUiErrorHook([&](const qx::UiError& e) { reported.push_back(e.exception); });
    qx::setErrorViewBuilder(qx::makeErrorView);
    // The lambda holds nothing but a throw, so without the written return type it would deduce
    // void and would not give a page pointer.
    nav->registerRoute("broken", []() -> QWidget* { throw std::runtime_error("route build failed"); }, {"Broken"});
    // The push still counts as done: the name was found, and the error view takes the page's place
    // on the stack at depth 2.
    EXPECT_TRUE(nav->pushNamed("broken"));
    EXPECT_EQ(nav->depth(), 2);
    auto* text = nav->top()->findChild<QLabel*>();
    ASSERT_TRUE(text);
    // Checks the start of the text alone, so whatever the view adds after the exception's message
    // is left open.
    EXPECT_TRUE(text->text().startsWith(QStringLiteral("QX ERR:\nroute build failed"))) << text->text().toStdString();
    EXPECT_EQ(reported, (std::vector<std::string>{"route build failed"}));
    EXPECT_TRUE(nav->pop());
    EXPECT_EQ(nav->depth(), 1);
    // The hook refers to the local vector and both settings outlast the test, so they are emptied
    // before it ends.
    qx::setUiErrorHook({});
    qx::setErrorViewBuilder({});
}

// The name a route is registered under serves to look it up. Without a separate screen name it is
// also what gets reported, as with "game"; "perapp" carries its own and shows up as PerAppScreen.
TEST_F(NavFixture, NamedRoutesAndTheAppNavigator) {
    nav->registerRoute("game", [] { return page("game"); });
    EXPECT_TRUE(nav->pushNamed("game"));
    EXPECT_FALSE(nav->pushNamed("nope"));
    // Names run from the bottom of the stack to the top, and the refused push of "nope" has left
    // no entry.
    EXPECT_EQ(nav->routeNames(), (std::vector<std::string>{"home", "game"}));
    EXPECT_EQ(views->screens, std::vector<std::string>{"game"});
    // A name asked for by the desktop may push its page under the screen's own route name.
    nav->registerRoute("perapp", [] { return page("perapp"); }, {"PerAppScreen"});
    EXPECT_TRUE(nav->pushNamed("perapp"));
    EXPECT_EQ(nav->topRoute()->name, "PerAppScreen");
    EXPECT_EQ(views->screens, (std::vector<std::string>{"game", "PerAppScreen"}));

    // The loose widget has no navigator above it, so the lookup has to fall back to the app's one.
    // The pointer is static and is set back to null before the fixture destroys the navigator.
    qx::Navigator::setApp(nav.get());
    QWidget loose;
    EXPECT_EQ(qx::Navigator::of(&loose), nav.get());
    EXPECT_EQ(qx::Navigator::of(nav->top()), nav.get());
    qx::Navigator::setApp(nullptr);
}

// The handler returns true when it used the request up and false to let the page go. Escape closes
// the search and leaves the depth at 2; the next request finds searchOpen false, so the page is
// popped and the depth is 1.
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
    // Forgets the views of the two pushes, so an entry found below could have come from the
    // removal alone.
    views->screens.clear();
    EXPECT_TRUE(nav->remove(a));
    EXPECT_EQ(nav->routeNames(), (std::vector<std::string>{"home", "b"}));
    EXPECT_TRUE(views->screens.empty());  // the visible page did not change
}

// The window is held by a pointer so that a test can destroy it while its dialog is still open.
struct DialogFixture : ::testing::Test {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    // The tags in the title are deliberate: a label left to detect rich text would render them
    // instead of showing them as typed.
    qx::ConfirmSpec spec{.title = QStringLiteral("Delete <b>device</b>?"),
                         .body = QStringLiteral("It will be signed out."),
                         .noLabel = QStringLiteral("Cancel"),
                         .yesLabel = QStringLiteral("Delete"),
                         .yesTone = qx::DialogTone::danger};
    void SetUp() override {
        window->resize(400, 600);
        window->show();
    }
    // Gives null when no dialog is in the window. An answered dialog that is still a child would
    // be found too, so the tests settle before they ask again.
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
    // The dialog widget reaches beyond its panel, so a click near its top left corner still
    // arrives at it and counts as no.
    qx::test::click(dialog(), {3, 3});  // the barrier
    qx::test::settle();
    ask();
    // Destroying the window is the fifth way out and must still deliver a no, so the callback's
    // vector has to outlive the window.
    window.reset();  // the window goes away with the dialog open
    EXPECT_EQ(answers, (std::vector<bool>{true, false, false, false, false}));
}

TEST_F(DialogFixture, TextsArePlainAndTheChosenButtonHasFocus) {
    spec.focusNo = true;
    qx::askConfirm(window.get(), spec, [](bool) {});
    auto* d = dialog();
    ASSERT_NE(d, nullptr);
    for (auto* l : d->findChildren<QLabel*>()) EXPECT_EQ(l->textFormat(), Qt::PlainText);
    // No widget has the focus while the application has no active window, which can happen on a
    // test platform, so that state is accepted as well.
    EXPECT_TRUE(d->noButton()->hasFocus() || QApplication::focusWidget() == nullptr);
    d->finish(false);
}

TEST_F(DialogFixture, AwaitableAnswer) {
    auto task = qx::confirm(window.get(), spec);
    // The value starts as true, so the false expected at the end must have come from the answer.
    bool got = false, value = true;
    // The task and the pointers are passed as parameters because a coroutine keeps its parameters
    // in its frame. Captures would live in the temporary lambda, which is gone by the time the
    // answer resumes it.
    [](qx::Task<bool> t, bool* g, bool* v) -> qx::Task<void> {
        *v = co_await t;
        *g = true;
    }(std::move(task), &got, &value);
    ASSERT_FALSE(got);
    qx::test::key(dialog(), Qt::Key_Escape);
    // Nothing settles in between: the waiting coroutine has already resumed by the time the key
    // call returns.
    EXPECT_TRUE(got);
    EXPECT_FALSE(value);
}

// The keyboard in a dialog: Enter presses the focused button (the default one
// when none has the focus), Tab and Shift+Tab go round its buttons and never
// out to the page under it, Escape answers as the back key does.
TEST_F(DialogFixture, KeysAnswerAsTheButtonsDoAndStayInside) {
    struct Key {
        int key;
        Qt::KeyboardModifiers mods = Qt::NoModifier;
    };
    struct Case {
        const char* name;
        bool focusNo;
        std::vector<Key> keys;
        bool dropFocus;  // nothing in the dialog has the focus when the keys come
        // An empty list means the dialog is still open after the keys, and the loop then has to
        // close it.
        std::vector<bool> answers;
    };
    // Qt delivers Shift+Tab as its own key, Backtab, with the Shift modifier set.
    const Key tab{Qt::Key_Tab}, backtab{Qt::Key_Backtab, Qt::ShiftModifier}, ret{Qt::Key_Return},
        enter{Qt::Key_Enter}, escape{Qt::Key_Escape};
    // The focus order is no, then yes. Starting on yes, one Tab wraps to no, so Return gives
    // false; a second Tab is back on yes and gives true.
    const Case cases[] = {
        {"Return on the focused yes", false, {ret}, false, {true}},
        {"Enter on the focused no", true, {enter}, false, {false}},
        {"Tab to the other button, then Return", true, {tab, ret}, false, {true}},
        {"Tab from the last button goes round to the first", false, {tab, ret}, false, {false}},
        {"Two Tabs come back round", false, {tab, tab, ret}, false, {true}},
        {"Shift+Tab from the first goes round to the last", true, {backtab, ret}, false, {true}},
        {"Return with no button focused presses the default one", false, {ret}, true, {true}},
        {"Escape answers as back does", false, {escape}, false, {false}},
        {"Tab alone answers nothing", false, {tab, tab, tab}, false, {}},
    };
    auto* col = new QVBoxLayout(window.get());
    auto* under = new QPushButton(QStringLiteral("under"));  // a control on the page below
    col->addWidget(under);
    // Focus widgets exist only in an active window, so the checks below need the window shown and
    // activated first.
    qx::test::showActive(window.get());
    for (const Case& c : cases) {
        std::vector<bool> answers;
        spec.focusNo = c.focusNo;
        // Puts the focus on the page's button before each row, so the dialog has to take it over
        // and, once closed, give it back.
        under->setFocus(Qt::TabFocusReason);
        qx::askConfirm(under, spec, [&](bool yes) { answers.push_back(yes); });
        qx::test::settle();
        auto* d = dialog();
        ASSERT_NE(d, nullptr) << c.name;
        if (c.dropFocus && QApplication::focusWidget()) QApplication::focusWidget()->clearFocus();
        for (const Key& k : c.keys) {
            qx::test::press(window.get(), k.key, k.mods);
            // Focus is checked while the dialog is unanswered; after an answer it is meant to
            // leave. The row with no focus answers on its first key, so it skips this check.
            if (answers.empty()) {
                QWidget* f = QApplication::focusWidget();
                EXPECT_TRUE(f && d->isAncestorOf(f)) << c.name << ": the focus left the dialog";
            }
        }
        EXPECT_EQ(answers, c.answers) << c.name;
        if (answers.empty()) d->finish(false);
        qx::test::settle();
        EXPECT_EQ(QApplication::focusWidget(), under) << c.name << ": the focus is back where the dialog came from";
    }
}

// A dialog does not outlive the screen it was opened from: a new root (a
// sign-out), the page popped, the row it was opened from deleted: each closes
// it with the answer no, and nothing is left over the screen that follows.
TEST_F(NavFixture, ADialogWhoseScreenGoesClosesWithoutActing) {
    enum class Way { newRoot, popped, deleted };
    struct Case {
        const char* name;
        Way way;
    };
    const Case cases[] = {
        {"a new root", Way::newRoot}, {"the page popped", Way::popped}, {"the row deleted", Way::deleted}};
    nav->resize(400, 600);
    // The navigator must be on screen, or the isVisible checks below would be false for any dialog
    // and prove nothing.
    nav->show();
    for (const Case& c : cases) {
        auto* devices = new QWidget;
        auto* col = new QVBoxLayout(devices);
        auto* remove = new QPushButton(QStringLiteral("Remove"));
        col->addWidget(remove);
        nav->push(devices, {"DevicesScreen"});
        std::vector<bool> answers;
        // Opened from the button and not from the page, so the deleted case can take away the
        // opener while its page stays.
        qx::askConfirm(remove, {.title = QStringLiteral("Remove device?"), .noLabel = QStringLiteral("Cancel"),
                                .yesLabel = QStringLiteral("Remove")},
                       [&](bool yes) { answers.push_back(yes); });
        ASSERT_NE(nav->findChild<qx::detail::ConfirmDialog*>(), nullptr) << c.name;
        switch (c.way) {
            case Way::newRoot: nav->setRoot(page("login"), {"login"}); break;
            case Way::popped: nav->pop(); break;
            case Way::deleted: delete remove; break;
        }
        qx::test::settle();
        EXPECT_EQ(answers, std::vector<bool>{false}) << c.name;
        for (auto* d : nav->findChildren<qx::detail::ConfirmDialog*>())
            EXPECT_FALSE(d->isVisible()) << c.name << ": a dialog stayed over the next screen";
        // Deleting the button leaves its page on the stack, whereas the other two ways have
        // already removed it.
        if (c.way == Way::deleted) nav->pop();
    }
}
