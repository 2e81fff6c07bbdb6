// The kit as assistive technology reads it, through QAccessible's interfaces only:
// role, name, description and state of every control, its default action doing
// what a mouse click does (haptic included), and children in reading order in
// both layout directions.
#include "app/core/i18n/Languages.h"
#include "app/core/tv/TvFocusable.h"
#include "app/design/Accessible.h"
#include "app/design/ConfirmDialog.h"
#include "app/design/LazyList.h"
#include "app/design/Motion.h"
#include "app/design/PowerButton.h"
#include "app/design/QXButton.h"
#include "app/design/QXField.h"
#include "app/design/QXSwitch.h"
#include "app/design/Tappable.h"
#include "app/design/Texts.h"
#include "sim/fakes/RecordingHaptics.h"
#include "app/design/QXToast.h"
#include "tests/design/DesignTestSupport.h"
#include "sim/fakes/RecordingAnnouncer.h"
#include "tests/support/AccessibilityOn.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <memory>

namespace {

using qx::test::click;

// One control as a test makes it: the widget asked about, and where a person clicks.
struct Made {
    std::unique_ptr<QWidget> root;
    QWidget* control = nullptr;
    QWidget* clickOn = nullptr;
    QPointF at;
};

using Log = std::vector<std::string>;

struct KitCase {
    const char* what;
    std::function<Made(Log&)> make;
    QAccessible::Role role;
    QString name;
    QString description;
    std::optional<bool> checked;  // a value: checkable, checked before the action
    QString action;               // the default action; empty: none (inert)
};

Made whole(QWidget* w, QSize size) {
    w->resize(size);
    return {std::unique_ptr<QWidget>(w), w, w, QRectF(QRect(QPoint(), size)).center()};
}

QLabel* label(const char* text) { return new QLabel(QString::fromUtf8(text)); }

// A row with a label and a switch, the row taking the taps (as the account and tray rows are).
Made switchRow(Log& log, bool on) {
    auto* face = new QWidget;
    auto* row = new QHBoxLayout(face);
    row->addWidget(label("Game mode"));
    auto* sw = new qx::QXSwitch(on);
    row->addWidget(sw);
    auto* tap = new qx::TvFocusable(face);
    tap->setOnTap([&log, sw] {
        log.push_back("row");
        sw->setChecked(!sw->isChecked());
    });
    return whole(tap, {300, 48});
}

std::vector<KitCase> kitCases() {
    const QString tap = QAccessibleActionInterface::pressAction();
    const QString toggle = QAccessibleActionInterface::toggleAction();
    return {
        {"primary button", [](Log& log) { return whole(new qx::QXButton("Sign in", [&log] { log.push_back("tap"); }), {200, 50}); },
         QAccessible::Button, "Sign in", {}, std::nullopt, tap},
        {"secondary button",
         [](Log& log) { return whole(new qx::QXButton("Continue", [&log] { log.push_back("tap"); }, true), {200, 50}); },
         QAccessible::Button, "Continue", {}, std::nullopt, tap},
        {"power button, off",
         [](Log& log) {
             auto* p = new qx::PowerButton([&log] { log.push_back("power"); });
             Made m = whole(p, p->sizeHint());
             return m;
         },
         QAccessible::Button, "Connect", "Not connected", std::nullopt, tap},
        {"power button, on",
         [](Log& log) {
             auto* p = new qx::PowerButton([&log] { log.push_back("power"); });
             p->setState(true, false, 0);
             return whole(p, p->sizeHint());
         },
         QAccessible::Button, "Disconnect", "Protected", std::nullopt, tap},
        {"power button, connecting",
         [](Log& log) {
             auto* p = new qx::PowerButton([&log] { log.push_back("power"); });
             p->setState(false, true, 0.4);
             return whole(p, p->sizeHint());
         },
         QAccessible::Button, QString::fromUtf8("Connecting\u2026"), {}, std::nullopt, tap},
        {"switch, off",
         [](Log& log) {
             auto* s = new qx::QXSwitch(false, [&log](bool on) { log.push_back(on ? "on" : "off"); });
             return whole(s, s->sizeHint());
         },
         QAccessible::CheckBox, {}, {}, false, toggle},
        {"check box, on",
         [](Log& log) {
             auto* c = new qx::QXCheck(true, [&log](bool on) { log.push_back(on ? "on" : "off"); });
             return whole(c, c->sizeHint());
         },
         QAccessible::CheckBox, {}, {}, true, toggle},
        {"focusable row",
         [](Log& log) { return whole(new qx::TvFocusable(label("Germany"), [&log] { log.push_back("row"); }), {300, 48}); },
         QAccessible::Button, "Germany", {}, std::nullopt, tap},
        {"inert focusable (a stop: an unavailable button)",
         [](Log&) { return whole(new qx::TvFocusable(label("Germany")), {300, 48}); },
         QAccessible::Button, "Germany", {}, std::nullopt, {}},
        {"inert focusable that is no stop",
         [](Log&) {
             auto* f = new qx::TvFocusable(label("Germany"));
             f->setFocusPolicy(Qt::NoFocus);
             return whole(f, {300, 48});
         },
         QAccessible::Grouping, "Germany", {}, std::nullopt, {}},
        {"tappable of two texts",
         [](Log& log) {
             auto* face = new QWidget;
             auto* col = new QVBoxLayout(face);
             col->addWidget(new qx::ElidedText("Frankfurt", QFont(), Qt::white));
             col->addWidget(label("12 ms"));
             return whole(new qx::Tappable(face, [&log] { log.push_back("tap"); }), {300, 60});
         },
         QAccessible::Button, "Frankfurt, 12 ms", {}, std::nullopt, tap},
        {"icon tappable named by its tool tip",
         [](Log& log) {
             auto* t = new qx::Tappable(new QLabel, [&log] { log.push_back("quit"); });
             t->setToolTip("Quit");
             return whole(t, {40, 40});
         },
         QAccessible::Button, "Quit", {}, std::nullopt, tap},
        {"row holding a switch", [](Log& log) { return switchRow(log, true); }, QAccessible::CheckBox, "Game mode", {},
         true, toggle},
    };
}

struct Probe : ::testing::Test {
    qx::sim::ScopedVirtualClock clock;
    void SetUp() override {
        qx::installAccessibility();
        qx::setGLang("en");
    }
    void TearDown() override { qx::setGLang("vi"); }
};

std::optional<bool> checkedOf(QAccessibleInterface* a) {
    const QAccessible::State s = a->state();
    if (!s.checkable) return std::nullopt;
    return bool(s.checked);
}

TEST_F(Probe, EveryKitControlHasItsRoleNameStateAndAClicksAction) {
    for (const KitCase& c : kitCases()) {
        SCOPED_TRACE(c.what);
        // The same control twice: one clicked with the mouse, one pressed through its interface.
        Log byClick, byAction;
        std::vector<std::string> hapticsByClick, hapticsByAction;
        {
            qx::sim::RecordingHaptics haptics;
            Made m = c.make(byClick);
            click(m.clickOn, m.at);
            hapticsByClick = haptics.calls;
        }
        qx::sim::RecordingHaptics haptics;
        Made m = c.make(byAction);
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(m.control);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->role(), c.role);
        if (!c.name.isNull()) {
            EXPECT_EQ(a->text(QAccessible::Name), c.name);
        }
        EXPECT_EQ(a->text(QAccessible::Description), c.description);
        EXPECT_EQ(checkedOf(a), c.checked);
        QAccessibleActionInterface* act = a->actionInterface();
        ASSERT_NE(act, nullptr);
        if (c.action.isEmpty()) {
            EXPECT_FALSE(act->actionNames().contains(QAccessibleActionInterface::pressAction()));
            EXPECT_TRUE(byClick.empty());
            continue;
        }
        ASSERT_FALSE(act->actionNames().isEmpty());
        EXPECT_EQ(act->actionNames().front(), c.action);
        act->doAction(c.action);
        EXPECT_FALSE(byAction.empty());
        EXPECT_EQ(byAction, byClick);
        EXPECT_EQ(haptics.calls, hapticsByClick);
        if (c.checked) {
            EXPECT_EQ(checkedOf(a), !*c.checked);
        }
    }
}

TEST_F(Probe, ASwitchIsNamedByItsRowAndARowWithOneIsNotReadTwice) {
    Log log;
    Made m = switchRow(log, false);
    auto* sw = m.root->findChild<qx::QXSwitch*>();
    QAccessibleInterface* row = QAccessible::queryAccessibleInterface(m.control);
    EXPECT_EQ(row->childCount(), 0);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(sw)->text(QAccessible::Name), "Game mode");
    // Pressing the switch itself flips it the way a click on it does.
    QAccessible::queryAccessibleInterface(sw)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(sw->isChecked());
    EXPECT_EQ(checkedOf(row), true);
}

TEST_F(Probe, ADisabledToggleIgnoresItsActionAndAnInertAreaReadsAsUnavailable) {
    int changes = 0;
    qx::QXSwitch sw(false, [&](bool) { ++changes; });
    sw.setEnabled(false);
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&sw);
    a->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(sw.isChecked());
    EXPECT_TRUE(a->state().disabled);

    qx::TvFocusable link(label("Resend"));
    qx::AccessibleFacts facts;
    facts.role = QAccessible::Link;
    qx::setAccessibleFacts(&link, facts);
    QAccessibleInterface* l = QAccessible::queryAccessibleInterface(&link);
    EXPECT_EQ(l->role(), QAccessible::Link);
    EXPECT_TRUE(l->state().disabled);
    int taps = 0;
    link.setOnTap([&] { ++taps; });
    EXPECT_FALSE(l->state().disabled);
    l->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(taps, 1);
}

TEST_F(Probe, TheFieldsEditorIsNamedByItsHintAndFollowsIt) {
    qx::QXField::Options options;
    options.hint = "E-mail";
    qx::QXField field(options);
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(field.edit());
    EXPECT_EQ(a->role(), QAccessible::EditableText);
    EXPECT_EQ(a->text(QAccessible::Name), "E-mail");
    field.setHint("Code");
    EXPECT_EQ(a->text(QAccessible::Name), "Code");
}

TEST_F(Probe, DeclaredFactsAreReadLiveAndOverTheClasssOwn) {
    QString shown = "Protected";
    bool selected = false;
    QWidget plain;
    qx::AccessibleFacts facts;
    facts.role = QAccessible::PageTab;
    facts.name = [&] { return shown; };
    facts.selected = [&]() -> std::optional<bool> { return selected; };
    qx::setAccessibleFacts(&plain, facts);
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&plain);
    EXPECT_EQ(a->role(), QAccessible::PageTab);
    EXPECT_EQ(a->text(QAccessible::Name), "Protected");
    EXPECT_TRUE(a->state().selectable);
    EXPECT_FALSE(a->state().selected);
    shown = "Not connected";
    selected = true;
    EXPECT_EQ(a->text(QAccessible::Name), "Not connected");
    EXPECT_TRUE(a->state().selected);

    // A kit class keeps its own role and action unless told otherwise.
    qx::PowerButton power([] {});
    qx::AccessibleFacts named;
    named.name = [] { return QStringLiteral("Disconnecting"); };
    qx::setAccessibleFacts(&power, named);
    QAccessibleInterface* p = QAccessible::queryAccessibleInterface(&power);
    EXPECT_EQ(p->role(), QAccessible::Button);
    EXPECT_EQ(p->text(QAccessible::Name), "Disconnecting");
    EXPECT_TRUE(p->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
}

TEST_F(Probe, AnIconNamedByATextKeyFollowsTheLanguageAndKeepsItsOtherFacts) {
    QWidget icon;
    bool pressed = false;
    qx::AccessibleFacts facts;
    facts.role = QAccessible::Button;
    facts.press = [&] { pressed = true; };
    qx::setAccessibleFacts(&icon, facts);
    qx::setAccessibleNameKey(&icon, "a11y_back");
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&icon);
    EXPECT_EQ(a->role(), QAccessible::Button);
    EXPECT_EQ(a->text(QAccessible::Name), "Back");
    for (const auto& [lang, name] : std::vector<std::pair<const char*, QString>>{
             {"de", QStringLiteral("Zur\u00FCck")}, {"ja", QStringLiteral("\u623B\u308B")}, {"en", QStringLiteral("Back")}}) {
        qx::setGLang(lang);
        EXPECT_EQ(a->text(QAccessible::Name), name) << lang;
    }
    a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(pressed) << "the action declared before the name is kept";
}

// Children made in another order than the layout's, on two lines.
struct Lines {
    QWidget root;
    QLabel* first;
    QLabel* second;
    QLabel* below;
    Lines() {
        below = new QLabel("below", &root);
        second = new QLabel("second", &root);
        first = new QLabel("first", &root);
        auto* col = new QVBoxLayout(&root);
        auto* row = new QHBoxLayout;
        row->addWidget(first);
        row->addWidget(second);
        col->addLayout(row);
        col->addWidget(below);
        root.resize(300, 120);
        root.setAttribute(Qt::WA_DontShowOnScreen);
    }
    std::vector<QString> read() {
        root.show();
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&root);
        std::vector<QString> names;
        for (int i = 0; i < a->childCount(); ++i) {
            QAccessibleInterface* c = a->child(i);
            EXPECT_EQ(a->indexOfChild(c), i);
            names.push_back(c->text(QAccessible::Name));
        }
        return names;
    }
};

TEST_F(Probe, ChildrenAreReadInTheLayoutsOrderInBothDirections) {
    const std::vector<QString> expected{"first", "second", "below"};
    {
        Lines ltr;
        EXPECT_EQ(ltr.read(), expected);
        EXPECT_LT(ltr.first->x(), ltr.second->x());
    }
    Lines rtl;
    rtl.root.setLayoutDirection(Qt::RightToLeft);
    EXPECT_EQ(rtl.read(), expected);
    EXPECT_GT(rtl.first->x(), rtl.second->x());  // mirrored: the first stands on the right, read first
    // A hidden child is listed last, so the shown ones keep their order.
    rtl.first->hide();
    EXPECT_EQ(rtl.read(), (std::vector<QString>{"second", "below", "first"}));
}

// What is sent to assistive technology while it lives: (event, the element's name).
struct Heard {
    static inline std::vector<std::pair<QAccessible::Event, QString>>* sink = nullptr;
    std::vector<std::pair<QAccessible::Event, QString>> events;
    QAccessible::UpdateHandler before;
    Heard() {
        sink = &events;
        before = QAccessible::installUpdateHandler([](QAccessibleEvent* e) {
            if (!sink) return;
            QAccessibleInterface* a = e->accessibleInterface();
            sink->emplace_back(e->type(), a ? a->text(QAccessible::Name) : QString());
        });
    }
    ~Heard() {
        QAccessible::installUpdateHandler(before);
        sink = nullptr;
    }
    int count(QAccessible::Event type, const QString& name) const {
        return int(std::count(events.begin(), events.end(), std::pair(type, name)));
    }
};

// How often the platform's announcer was told of an element of that name (what is read
// out is the name, then the description).
int toldOf(const qx::sim::RecordingAnnouncer& told, qx::Announcement::Kind kind, const QString& name) {
    int n = 0;
    for (const auto& h : told.heard) {
        const QString text = QString::fromStdString(h.what.text);
        if (h.what.kind == kind && (text == name || text.startsWith(name + QStringLiteral(", ")))) ++n;
    }
    return n;
}

TEST_F(Probe, ChangesAreAnnouncedOnTheElementThatShowsThem) {
    using Kind = qx::Announcement::Kind;
    qx::test::AccessibilityOn on;
    Heard heard;
    qx::sim::RecordingAnnouncer told;
    told.install();
    qx::PowerButton power([] {});
    power.setState(false, true, 0.2);
    power.setState(false, true, 0.6);  // progress alone renames nothing
    power.setState(true, false, 0);
    EXPECT_EQ(toldOf(told, Kind::name, QString::fromUtf8("Connecting\u2026")), 1);
    EXPECT_EQ(toldOf(told, Kind::name, "Disconnect"), 1);

    Log log;
    Made row = switchRow(log, false);
    row.root->findChild<qx::QXSwitch*>()->setChecked(true);
    EXPECT_EQ(heard.count(QAccessible::StateChanged, "Game mode"), 2);  // the switch and its row

    QWidget window;
    window.resize(420, 640);
    window.setAttribute(Qt::WA_DontShowOnScreen);
    window.show();
    qx::showQXToast(&window, "Saved", qx::QXToastType::success);
    qx::test::settle();
    EXPECT_EQ(toldOf(told, Kind::alert, "Saved"), 1);
    EXPECT_EQ(told.count(Kind::alert, "Saved"), 1);  // read out as the toast shows it
}

TEST_F(Probe, AToastIsAnAlertAndItsActionIsItsDefaultAction) {
    QWidget window;
    window.resize(420, 640);
    window.setAttribute(Qt::WA_DontShowOnScreen);
    window.show();
    int undone = 0;
    qx::showQXToast(&window, "Deleted", qx::QXToastType::info, QStringLiteral("Undo"), [&] { ++undone; });
    qx::test::settle();
    auto* body = qx::detail::ToastMessenger::of(&window).current();
    ASSERT_NE(body, nullptr);
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(body);
    EXPECT_EQ(a->role(), QAccessible::AlertMessage);
    EXPECT_EQ(a->text(QAccessible::Name), "Deleted");
    EXPECT_EQ(a->text(QAccessible::Description), "Undo");
    a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(undone, 1);
    clock->advance(2000);
    qx::test::settle();
}

TEST_F(Probe, ADialogIsReadAsAModalDialogNamedByItsTitleWithItsButtons) {
    QWidget window;
    window.resize(420, 640);
    window.setAttribute(Qt::WA_DontShowOnScreen);
    window.show();
    std::optional<bool> answer;
    qx::ConfirmSpec spec;
    spec.title = "Disconnect?";
    spec.body = "You will be offline.";
    spec.noLabel = "Cancel";
    spec.yesLabel = "Disconnect";
    qx::askConfirm(&window, spec, [&](bool yes) { answer = yes; });
    auto* dialog = window.findChild<qx::detail::ConfirmDialog*>();
    ASSERT_NE(dialog, nullptr);
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(dialog);
    EXPECT_EQ(a->role(), QAccessible::Dialog);
    EXPECT_EQ(a->text(QAccessible::Name), "Disconnect?");
    EXPECT_TRUE(a->state().modal);
    QAccessibleInterface* yes = QAccessible::queryAccessibleInterface(dialog->yesButton());
    EXPECT_EQ(yes->role(), QAccessible::Button);
    EXPECT_EQ(yes->text(QAccessible::Name), "Disconnect");
    // Qt's own push button: its press is Qt's animated click, which ends on a real timer.
    EXPECT_TRUE(yes->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    dialog->finish(false);
    EXPECT_EQ(answer, false);
    clock->advance(2000);
    qx::test::settle();
}

TEST_F(Probe, ALazyListReadsAsAListOfItsBuiltRowsTopToBottom) {
    qx::LazyList list(8);
    list.resize(300, 400);
    list.setAttribute(Qt::WA_DontShowOnScreen);
    list.show();
    qx::LazyList::Rows rows;
    rows.count = 3;
    rows.height = [](int) { return 50; };
    rows.identity = [](int i) { return std::to_string(i); };
    rows.build = [](int i) { return new qx::TvFocusable(label(i == 0 ? "Japan" : i == 1 ? "Germany" : "Brazil"), [] {}); };
    list.setRows(rows);
    QAccessibleInterface* scroll = QAccessible::queryAccessibleInterface(&list);
    QAccessibleInterface* items = nullptr;
    for (int i = 0; i < scroll->childCount(); ++i)
        if (scroll->child(i)->role() == QAccessible::List) items = scroll->child(i);
    ASSERT_NE(items, nullptr);
    QStringList names;
    for (int i = 0; i < items->childCount(); ++i) names << items->child(i)->text(QAccessible::Name);
    EXPECT_EQ(names, (QStringList{"Japan", "Germany", "Brazil"}));
}

}  // namespace
