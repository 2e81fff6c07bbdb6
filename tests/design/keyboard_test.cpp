// The kit from the keyboard alone: Space and Enter press every kind of control,
// Tab stops only where something can be pressed, the arrow keys move along a
// bar (as drawn, also right to left) and down a list, and a navigation puts
// the focus on the new page's first control (on a page shown again, where it
// was), Escape going back.
#include "app/core/tv/ArrowFocus.h"
#include "app/core/tv/FirstControl.h"
#include "app/core/tv/FocusRing.h"
#include "app/core/tv/TvFocusable.h"
#include "app/design/Navigator.h"
#include "app/design/PowerButton.h"
#include "app/design/QXButton.h"
#include "app/design/QXField.h"
#include "app/design/QXSwitch.h"
#include "app/design/QXToast.h"
#include "app/design/Tappable.h"
#include "sim/clock/VirtualClock.h"
#include "sim/fakes/RecordingHaptics.h"
#include "tests/design/DesignTestSupport.h"

#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <functional>
#include <memory>

namespace {

using qx::test::press;
using qx::test::showActive;

struct KindCase {
    const char* name;
    std::function<QWidget*(std::function<void()>)> make;
};

const KindCase kKinds[] = {
    {"QXButton", [](std::function<void()> f) { return new qx::QXButton(QStringLiteral("Go"), std::move(f)); }},
    {"TvFocusable", [](std::function<void()> f) { return new qx::TvFocusable(new QLabel(QStringLiteral("row")), std::move(f)); }},
    {"Tappable", [](std::function<void()> f) { return new qx::Tappable(new QLabel(QStringLiteral("link")), std::move(f)); }},
    {"PowerButton", [](std::function<void()> f) { return new qx::PowerButton(std::move(f)); }},
};

class EveryKind : public ::testing::TestWithParam<KindCase> {};

// Tab reaches the control after a field; Space and Enter each press it once; a held key repeats nothing.
TEST_P(EveryKind, TabReachesItAndSpaceOrEnterPressIt) {
    qx::sim::RecordingHaptics haptics;
    int taps = 0;
    QWidget root;
    auto* col = new QVBoxLayout(&root);
    auto* field = new QLineEdit;
    col->addWidget(field);
    QWidget* control = GetParam().make([&] { ++taps; });
    col->addWidget(control);
    showActive(&root);
    field->setFocus(Qt::MouseFocusReason);
    press(&root, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), control) << GetParam().name;
    for (int key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) press(&root, key);
    EXPECT_EQ(taps, 3) << GetParam().name;
    QKeyEvent held(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(control, &held);
    EXPECT_EQ(taps, 3) << GetParam().name << ": an auto-repeat is not a new press";
}

INSTANTIATE_TEST_SUITE_P(Kit, EveryKind, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.name); });

// The ring shows where the keyboard put the focus, and not after a click.
TEST(KeyboardRing, ShowsForKeyboardFocusOnly) {
    QWidget root;
    auto* col = new QVBoxLayout(&root);
    auto* field = new QLineEdit;
    auto* link = new qx::Tappable(new QLabel(QStringLiteral("terms")), [] {});
    auto* power = new qx::PowerButton([] {});
    col->addWidget(field);
    col->addWidget(link);
    col->addWidget(power);
    showActive(&root);
    field->setFocus(Qt::MouseFocusReason);
    press(&root, Qt::Key_Tab);
    EXPECT_TRUE(link->showsFocusRing());
    press(&root, Qt::Key_Tab);
    EXPECT_FALSE(link->showsFocusRing());
    EXPECT_TRUE(power->showsFocusRing());
    power->setFocus(Qt::MouseFocusReason);
    field->setFocus(Qt::MouseFocusReason);
    power->setFocus(Qt::MouseFocusReason);
    EXPECT_FALSE(power->showsFocusRing());
}

// Focus the program moves (a page shown, a list rebuilt, a dialog) shows the
// ring only when the person's last input was a key: not before any input, not
// after a click.
TEST(KeyboardRing, TheProgramsMovesShowItOnlyAfterAKey) {
    QWidget root;
    auto* col = new QVBoxLayout(&root);
    auto* link = new qx::Tappable(new QLabel(QStringLiteral("terms")), [] {});
    auto* power = new qx::PowerButton([] {});
    auto* button = new qx::QXButton(QStringLiteral("Save"), [] {});
    col->addWidget(link);
    col->addWidget(power);
    col->addWidget(button);
    showActive(&root);
    struct Step {
        const char* name;
        std::function<void()> input;
        bool shown;
    };
    const Step steps[] = {
        {"no input yet", [] { qx::setLastInputForTest(qx::LastInput::none); }, false},
        {"after a click", [&] { qx::test::click(&root, {1, 1}); }, false},
        {"after a key", [&] { press(&root, Qt::Key_Shift); }, true},
        {"after the wheel", [&] {
             QWheelEvent wheel(QPointF(1, 1), root.mapToGlobal(QPointF(1, 1)), {}, {0, -120}, Qt::NoButton,
                               Qt::NoModifier, Qt::NoScrollPhase, false);
             QApplication::sendEvent(&root, &wheel);
         }, false},
    };
    for (const Step& s : steps) {
        root.setFocus(Qt::OtherFocusReason);
        s.input();
        link->setFocus(Qt::OtherFocusReason);
        EXPECT_EQ(link->showsFocusRing(), s.shown) << s.name;
        power->setFocus(Qt::OtherFocusReason);
        EXPECT_EQ(power->showsFocusRing(), s.shown) << s.name;
        button->setFocus(Qt::OtherFocusReason);
        EXPECT_EQ(button->focusShown(), s.shown) << s.name;
    }
    // Tab shows it whatever came before.
    qx::test::click(&root, {1, 1});
    link->setFocus(Qt::OtherFocusReason);
    press(&root, Qt::Key_Tab);
    EXPECT_TRUE(power->showsFocusRing());
}

// The kit's own painted outlines follow the same rule: drawn for the keyboard's
// focus, never left behind by a click.
TEST(KeyboardRing, TheKitsOutlinesShowForKeyboardFocusOnly) {
    struct Case {
        const char* name;
        std::function<QWidget*()> make;
        std::function<bool(QWidget*)> shown;
    };
    const Case cases[] = {
        {"button", [] { return new qx::QXButton(QStringLiteral("Save"), [] {}); },
         [](QWidget* w) { return static_cast<qx::QXButton*>(w)->focusShown(); }},
        {"check box", [] { return new qx::QXCheck(false); },
         [](QWidget* w) { return static_cast<qx::QXToggle*>(w)->focusShown(); }},
        {"switch given focus", [] {
             auto* s = new qx::QXSwitch(false);
             s->setFocusPolicy(Qt::StrongFocus);
             return s;
         },
         [](QWidget* w) { return static_cast<qx::QXToggle*>(w)->focusShown(); }},
    };
    for (const Case& c : cases) {
        QWidget root;
        auto* col = new QVBoxLayout(&root);
        auto* field = new QLineEdit;
        col->addWidget(field);
        QWidget* control = c.make();
        col->addWidget(control);
        showActive(&root);
        field->setFocus(Qt::MouseFocusReason);
        press(&root, Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), control) << c.name;
        EXPECT_TRUE(c.shown(control)) << c.name;
        field->setFocus(Qt::MouseFocusReason);
        EXPECT_FALSE(c.shown(control)) << c.name;
        qx::test::click(control);
        if (QApplication::focusWidget() != control) control->setFocus(Qt::MouseFocusReason);
        EXPECT_EQ(QApplication::focusWidget(), control) << c.name;
        EXPECT_FALSE(c.shown(control)) << c.name << ": a click leaves no outline";
    }
}

// A switch and a check box toggle from Space and Enter alike.
TEST(KeyboardToggles, SpaceAndEnterFlipAFocusedSwitch) {
    QWidget root;
    auto* col = new QVBoxLayout(&root);
    std::vector<bool> seen;
    auto* sw = new qx::QXSwitch(false, [&](bool on) { seen.push_back(on); });
    sw->setFocusPolicy(Qt::StrongFocus);
    col->addWidget(sw);
    showActive(&root);
    sw->setFocus(Qt::TabFocusReason);
    for (int key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) press(&root, key);
    EXPECT_EQ(seen, (std::vector<bool>{true, false, true}));
    EXPECT_TRUE(sw->isChecked());
}

// A toast's action is a stop for Tab after the page's controls; Space or Enter
// on it does what a click on its button does.
TEST(KeyboardToasts, TheActionOfEitherToastIsReachedByTabAndPressedByEnter) {
    qx::sim::ScopedVirtualClock clock;
    struct Case {
        const char* name;
        std::function<void(QWidget*, std::function<void()>)> show;
        int key;
    };
    const Case cases[] = {
        {"bottom toast",
         [](QWidget* w, std::function<void()> act) {
             qx::showQXToast(w, QStringLiteral("No server answers"), qx::QXToastType::error,
                             QStringLiteral("Use optimal"), std::move(act));
         },
         Qt::Key_Return},
        {"top toast",
         [](QWidget* w, std::function<void()> act) {
             qx::showQXTopToast(w, QStringLiteral("Download started"), qx::QXIcon::download, QStringLiteral("View"),
                                std::move(act));
         },
         Qt::Key_Space},
    };
    for (const Case& c : cases) {
        QWidget root;
        root.resize(420, 640);
        auto* button = new qx::QXButton(QStringLiteral("Connect"), [] {}, false, &root);
        button->setGeometry(20, 20, 200, 50);
        showActive(&root);
        int acted = 0;
        c.show(&root, [&] { ++acted; });
        qx::test::settle();
        button->setFocus(Qt::TabFocusReason);
        EXPECT_EQ(QApplication::focusWidget(), button) << c.name << ": a toast takes no focus by itself";
        press(&root, Qt::Key_Tab);
        QWidget* toast = QApplication::focusWidget();
        ASSERT_NE(toast, button) << c.name;
        ASSERT_NE(toast, nullptr) << c.name;
        EXPECT_TRUE(QString(toast->metaObject()->className()).contains("Toast")) << c.name;
        press(&root, c.key);
        EXPECT_EQ(acted, 1) << c.name;
        clock->advance(10'000);
        qx::test::settle();
    }
}

// A link with nothing to do (inert while busy) is no Tab stop; a click on a link leaves the field's focus.
TEST(KeyboardStops, AnInertTappableIsSkippedAndAClickKeepsTheFocus) {
    QWidget root;
    auto* col = new QVBoxLayout(&root);
    auto* field = new QLineEdit;
    auto* inert = new qx::Tappable(new QLabel(QStringLiteral("resend in 90")));
    int taps = 0;
    auto* after = new qx::QXButton(QStringLiteral("Verify"), [&] { ++taps; });
    col->addWidget(field);
    col->addWidget(inert);
    col->addWidget(after);
    showActive(&root);
    field->setFocus(Qt::MouseFocusReason);
    press(&root, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), after);
    inert->setOnTap([&] { ++taps; });
    field->setFocus(Qt::MouseFocusReason);
    press(&root, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), inert) << "active again";
    field->setFocus(Qt::MouseFocusReason);
    qx::test::click(inert);
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(QApplication::focusWidget(), field);
}

// ---- Arrow keys ----

struct BarCase {
    Qt::LayoutDirection direction;
    int key;
    int from, to;  // indices in the bar's logical order; -1: stays
};

class ArrowBar : public ::testing::TestWithParam<BarCase> {};

TEST_P(ArrowBar, MovesToTheItemDrawnThatWay) {
    const BarCase c = GetParam();
    QWidget root;
    root.setLayoutDirection(c.direction);
    auto* row = new QHBoxLayout(&root);
    std::vector<qx::TvFocusable*> items;
    for (int i = 0; i < 4; ++i) {
        items.push_back(new qx::TvFocusable(new QLabel(QString::number(i)), [] {}));
        row->addWidget(items.back());
    }
    items[2]->hide();  // a hidden item is passed over
    qx::ArrowFocus::install(&root, Qt::Horizontal);
    root.resize(400, 60);
    showActive(&root);
    items[static_cast<std::size_t>(c.from)]->setFocus(Qt::TabFocusReason);
    press(&root, c.key);
    QWidget* expected = c.to < 0 ? items[static_cast<std::size_t>(c.from)] : items[static_cast<std::size_t>(c.to)];
    EXPECT_EQ(QApplication::focusWidget(), expected);
    if (c.to >= 0) {
        EXPECT_TRUE(static_cast<qx::TvFocusable*>(expected)->showsFocusRing());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kit, ArrowBar,
    ::testing::Values(BarCase{Qt::LeftToRight, Qt::Key_Right, 0, 1}, BarCase{Qt::LeftToRight, Qt::Key_Right, 1, 3},
                      BarCase{Qt::LeftToRight, Qt::Key_Left, 3, 1}, BarCase{Qt::LeftToRight, Qt::Key_Left, 0, -1},
                      BarCase{Qt::LeftToRight, Qt::Key_Right, 3, -1}, BarCase{Qt::LeftToRight, Qt::Key_Down, 0, -1},
                      BarCase{Qt::RightToLeft, Qt::Key_Left, 0, 1}, BarCase{Qt::RightToLeft, Qt::Key_Right, 1, 0},
                      BarCase{Qt::RightToLeft, Qt::Key_Left, 1, 3}, BarCase{Qt::RightToLeft, Qt::Key_Right, 0, -1}));

// Up and Down go from row to row of a list, past a row's own side button and past the end nowhere.
TEST(ArrowList, UpAndDownGoRowToRow) {
    QWidget root;
    auto* col = new QVBoxLayout(&root);
    std::vector<qx::TvFocusable*> rows;
    std::vector<qx::TvFocusable*> stars;
    for (int i = 0; i < 3; ++i) {
        auto* line = new QWidget;
        auto* h = new QHBoxLayout(line);
        rows.push_back(new qx::TvFocusable(new QLabel(QStringLiteral("row %1").arg(i)), [] {}));
        stars.push_back(new qx::TvFocusable(new QLabel(QStringLiteral("*")), [] {}));
        h->addWidget(rows.back(), 1);
        h->addWidget(stars.back());
        col->addWidget(line);
    }
    auto* arrows = qx::ArrowFocus::install(&root, Qt::Vertical);
    root.resize(300, 200);
    showActive(&root);
    rows[0]->setFocus(Qt::TabFocusReason);
    press(&root, Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), rows[1]);
    press(&root, Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), rows[2]);
    EXPECT_EQ(arrows->target(Qt::Key_Down), nullptr);
    press(&root, Qt::Key_Up);
    EXPECT_EQ(QApplication::focusWidget(), rows[1]);
    stars[1]->setFocus(Qt::TabFocusReason);
    press(&root, Qt::Key_Up);
    EXPECT_EQ(QApplication::focusWidget(), stars[0]) << "the button above it, not the row beside";
    EXPECT_EQ(arrows->target(Qt::Key_Left), nullptr) << "a list leaves Left and Right alone";
}

// ---- After a navigation ----

// A page: a label, a hidden button, a disabled one, then two that can take the focus.
struct Page {
    QWidget* page = new QWidget;
    QWidget* first = nullptr;
    QWidget* second = nullptr;
    explicit Page(bool scrolled = false) {
        QWidget* content = page;
        auto* outer = new QVBoxLayout(page);
        if (scrolled) {
            auto* area = new QScrollArea;
            area->setFocusPolicy(Qt::StrongFocus);
            area->setWidgetResizable(true);
            outer->addWidget(area);
            content = new QWidget;
            area->setWidget(content);
        }
        auto* col = scrolled ? new QVBoxLayout(content) : outer;
        col->addWidget(new QLabel(QStringLiteral("title")));
        auto* hidden = new qx::QXButton(QStringLiteral("hidden"), [] {});
        hidden->hide();
        col->addWidget(hidden);
        auto* off = new qx::QXButton(QStringLiteral("off"), [] {});
        off->setEnabled(false);
        col->addWidget(off);
        first = new qx::TvFocusable(new QLabel(QStringLiteral("first")), [] {});
        second = new qx::QXButton(QStringLiteral("second"), [] {});
        col->addWidget(first);
        col->addWidget(second);
    }
};

struct NavKeys : ::testing::Test {
    QWidget window;
    qx::Navigator* nav = new qx::Navigator(&window);
    void SetUp() override {
        auto* lay = new QVBoxLayout(&window);
        lay->addWidget(nav);
        window.resize(360, 480);
        showActive(&window);
    }
    void TearDown() override { qx::test::settle(); }
};

// A new page gets the keyboard on its first control; a page shown again, back where it was.
TEST_F(NavKeys, ANewPageGetsItsFirstControlAndAPageShownAgainWhatItHad) {
    qx::setLastInputForTest(qx::LastInput::keyboard);  // the person is on the keyboard: the ring shows
    Page home;
    nav->setRoot(home.page);
    EXPECT_EQ(QApplication::focusWidget(), home.first) << "replace";
    home.second->setFocus(Qt::TabFocusReason);

    Page sub(true);
    nav->push(sub.page);
    EXPECT_EQ(QApplication::focusWidget(), sub.first) << "push, past the scroll area around the page";
    EXPECT_TRUE(static_cast<qx::TvFocusable*>(sub.first)->showsFocusRing());

    nav->pop();
    EXPECT_EQ(QApplication::focusWidget(), home.second) << "pop: back on the control that had it";

    Page again;
    nav->push(again.page);
    EXPECT_EQ(QApplication::focusWidget(), again.first);
    press(&window, Qt::Key_Escape);
    EXPECT_EQ(nav->depth(), 1) << "Escape goes back";
    EXPECT_EQ(QApplication::focusWidget(), home.second);
    press(&window, Qt::Key_Escape);
    EXPECT_EQ(nav->depth(), 1) << "nothing under the first page";
    EXPECT_EQ(QApplication::focusWidget(), home.second);
}

// A page opened from a row goes back to that row when it closes, also when a click
// left the focus elsewhere (a Tappable takes none from the mouse); and the focus Qt
// hands on, "as by Tab", off the closing page shows no ring after a click.
TEST_F(NavKeys, AClosedPageGoesBackToTheRowThatOpenedItWithTheRingOnlyAfterAKey) {
    struct Way {
        const char* name;
        bool keys;
    };
    for (const Way way : {Way{"clicked", false}, Way{"by Enter", true}}) {
        auto* home = new QWidget;
        auto* col = new QVBoxLayout(home);
        auto* top = new qx::Tappable(new QLabel(QStringLiteral("top")), [] {});
        QWidget* sub = nullptr;
        auto* opener = new qx::Tappable(new QLabel(QStringLiteral("open")), [&] {
            sub = new qx::QXButton(QStringLiteral("on the page"), [] {});
            nav->push(sub);
        });
        col->addWidget(top);
        col->addWidget(opener);
        press(&window, Qt::Key_Shift);
        nav->setRoot(home);
        ASSERT_EQ(QApplication::focusWidget(), top) << way.name;
        if (way.keys) {
            press(&window, Qt::Key_Tab);
            ASSERT_EQ(QApplication::focusWidget(), opener) << way.name;
            press(&window, Qt::Key_Return);
        } else {
            qx::test::click(opener);
            ASSERT_NE(QApplication::focusWidget(), opener) << way.name << ": the click left the focus";
        }
        ASSERT_EQ(nav->top(), sub) << way.name;
        if (!way.keys) qx::test::click(sub, {1, 1});
        nav->pop();
        EXPECT_EQ(QApplication::focusWidget(), opener) << way.name;
        EXPECT_EQ(top->showsFocusRing() || opener->showsFocusRing(), way.keys) << way.name;
    }
}

// A focused control that hides hands the focus on; the next one shows the ring only when keys were used.
TEST(KeyboardRing, TheFocusHandedOnFromAHiddenControlShowsItOnlyAfterAKey) {
    for (const bool keys : {false, true}) {
        QWidget root;
        auto* col = new QVBoxLayout(&root);
        auto* gone = new qx::Tappable(new QLabel(QStringLiteral("gone")), [] {});
        auto* next = new qx::Tappable(new QLabel(QStringLiteral("next")), [] {});
        col->addWidget(gone);
        col->addWidget(next);
        showActive(&root);
        gone->setFocus(Qt::OtherFocusReason);
        if (keys) press(&root, Qt::Key_Shift);
        else qx::test::click(&root, {1, 1});
        gone->hide();
        ASSERT_EQ(QApplication::focusWidget(), next) << keys;
        EXPECT_EQ(next->showsFocusRing(), keys) << keys;
    }
}

// A field that asks for the focus when shown gets it over the first control; a page that answers
// back itself stays.
TEST_F(NavKeys, AnAutofocusFieldWinsAndARefusedBackStays) {
    Page home;
    nav->setRoot(home.page);
    auto* page = new QWidget;
    auto* col = new QVBoxLayout(page);
    auto* button = new qx::QXButton(QStringLiteral("before"), [] {});
    qx::QXField::Options o;
    o.autofocus = true;
    auto* field = new qx::QXField(o);
    col->addWidget(button);
    col->addWidget(field);
    int asked = 0;
    qx::Navigator::setBackHandler(page, [&] {
        ++asked;
        return true;  // the page handles back itself
    });
    nav->push(page);
    EXPECT_EQ(QApplication::focusWidget(), button);
    qx::test::settle();
    EXPECT_EQ(QApplication::focusWidget(), field->edit());
    press(&window, Qt::Key_Escape);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(nav->top(), page);
}

TEST(FirstControl, NoneOnAPageWithoutControls) {
    QWidget page;
    new QLabel(QStringLiteral("only text"), &page);
    EXPECT_EQ(qx::firstControl(&page), nullptr);
    EXPECT_FALSE(qx::focusFirstControl(&page));
}

}  // namespace
