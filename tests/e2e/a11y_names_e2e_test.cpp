// Every control of the road has a name a screen reader can say: each screen in
// turn, in the program's boot view on real parts, read only through the
// accessible tree of every window on show. A control (button, check box, page
// tab, link, editable text, or anything else that offers an action)
// with an empty name is a fault.
#include "DesignTestSupport.h"
#include "E2eRig.h"
#include "RigBootApp.h"

#include "app/core/desktop/WinDesktop.h"
#include "app/core/i18n/Languages.h"
#include "app/core/tv/TvFocusable.h"
#include "app/design/Accessible.h"
#include "app/design/LazyList.h"
#include "app/design/Navigator.h"
#include "app/design/QXButton.h"
#include "app/features/account/AccountParts.h"
#include "app/features/account/AccountScreen.h"
#include "app/features/auth/LoginScreen.h"
#include "app/features/auth/QrLoginScreen.h"
#include "app/features/servers/ServersScreen.h"
#include "app/features/shell/HomeShell.h"
#include "app/features/tray/TrayFlyout.h"
#include "app/features/tray/TrayFlyoutActions.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>

#include <functional>
#include <set>

namespace {

using qx::FirstScreen;
using qx::HomeShell;
using qx::ServersViewState;
using qx::e2e::E2eRig;
using qx::e2e::waitUntil;

constexpr int kStepMs = 10'000;  // a bound, not an expectation

bool controlRole(QAccessible::Role r) {
    static const std::set<QAccessible::Role> roles = {QAccessible::Button,      QAccessible::CheckBox,
                                                      QAccessible::RadioButton, QAccessible::PageTab,
                                                      QAccessible::Link,        QAccessible::EditableText,
                                                      QAccessible::ComboBox,    QAccessible::ListItem};
    return roles.count(r) > 0;
}

bool actionable(QAccessibleInterface* a) {
    QAccessibleActionInterface* act = a->actionInterface();
    if (!act) return false;
    for (const QString& n : act->actionNames())
        if (n != QAccessibleActionInterface::setFocusAction()) return true;
    return false;
}

// The path of roles and names from the window down to a, for the failure message.
QString pathOf(QAccessibleInterface* a) {
    QStringList parts;
    for (QAccessibleInterface* p = a; p; p = p->parent()) {
        QObject* o = p->object();
        parts.prepend(QStringLiteral("%1(%2)").arg(o ? QString::fromLatin1(o->metaObject()->className()) : QStringLiteral("?"),
                                                   p->text(QAccessible::Name)));
        if (o && o->isWidgetType() && static_cast<QWidget*>(o)->isWindow()) break;
    }
    return parts.join(QStringLiteral(" > "));
}

// Empty, or only an icon font's glyph (private use characters), which a reader cannot say.
bool sayable(const QString& name) {
    for (const QChar c : name)
        if (!c.isSpace() && c.category() != QChar::Other_PrivateUse && !c.isSurrogate()) return true;
    return false;
}

void collectUnnamed(QAccessibleInterface* a, QStringList& out, int depth = 0) {
    if (!a || !a->isValid() || depth > 64) return;
    const QAccessible::State st = a->state();
    if (st.invisible) return;
    // Focus alone does not make a control: a scroll pane takes it to scroll by keys.
    const bool control = controlRole(a->role()) || actionable(a);
    if (control && a->role() != QAccessible::Window && !sayable(a->text(QAccessible::Name)))
        out << pathOf(a);
    for (int i = 0; i < a->childCount(); ++i) collectUnnamed(a->child(i), out, depth + 1);
}

// The unnamed controls of every window on show.
QStringList unnamedControls() {
    QStringList out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible()) collectUnnamed(QAccessible::queryAccessibleInterface(w), out);
    return out;
}

class A11yNamesE2e : public ::testing::Test {
protected:
    void SetUp() override {
        qx::setGLang("en");
        qx::installAccessibility();
    }
    void TearDown() override {
        flyout.reset();
        app.reset();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        rig.shutDown();
        qx::setGLang("vi");
    }
    HomeShell* shell() const { return qobject_cast<HomeShell*>(app->page()); }
    qx::Navigator* nav() const { return app->navigator(); }
    static void settle() {
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
    }

    E2eRig rig;
    qx::WinDesktop desktop;
    std::unique_ptr<qx::BootApp> app;
    std::unique_ptr<qx::TrayFlyout> flyout;
};

TEST_F(A11yNamesE2e, NoControlOfTheRoadIsUnnamed) {
    ASSERT_TRUE(rig.start({QStringLiteral("--seed"), QStringLiteral("23")})) << rig.error;
    qx::AppDeps deps;
    ASSERT_TRUE(rig.prepare("wireguard", &deps)) << rig.error;
    app = qx::e2e::showBootApp(deps, desktop);
    qx::test::showActive(app.get());
    ASSERT_TRUE(waitUntil([&] { return app->shown() == FirstScreen::login; }, kStepMs));
    rig.state = app->controller().session()->appState();
    auto* login = qobject_cast<qx::LoginScreen*>(app->page());
    ASSERT_NE(login, nullptr);
    ASSERT_TRUE(waitUntil([&] { return login->anonButton()->isVisible(); }, kStepMs));

    // Each screen is brought up by its step (from where the one before left off), then read.
    struct Screen {
        const char* name;
        std::function<bool()> open;
    };
    qx::ServersScreen* servers = nullptr;
    qx::AccountScreen* account = nullptr;
    int accountDepth = 0;
    const std::vector<Screen> screens = {
        {"login", [] { return true; }},
        {"QR login",
         [&] {
             login->qrButton()->activate();
             return waitUntil([&] { return qobject_cast<qx::QrLoginScreen*>(nav()->top()) != nullptr; }, kStepMs);
         }},
        {"connect",
         [&] {
             qobject_cast<qx::QrLoginScreen*>(nav()->top())->backButton()->activate();
             if (!waitUntil([&] { return nav()->top() == login; }, kStepMs)) return false;
             login->anonButton()->activate();
             return waitUntil([&] { return app->shown() == FirstScreen::home && shell(); }, kStepMs);
         }},
        {"servers, all countries",
         [&] {
             shell()->barItem(HomeShell::kServers)->activate();
             servers = qobject_cast<qx::ServersScreen*>(shell()->tab(HomeShell::kServers));
             if (!servers || !waitUntil([&] { return !rig.state->servers().empty() && !rig.state->loadingServers(); },
                                        kStepMs))
                 return false;
             servers->tabButton(ServersViewState::kAll)->activate();
             return waitUntil([&] { return servers->list()->count() > 1 && servers->list()->rowWidget(0); }, kStepMs);
         }},
        {"servers, a country open",
         [&] {
             auto* row = qobject_cast<qx::TvFocusable*>(servers->list()->rowWidget(0));
             if (!row) return false;
             row->activate();
             return waitUntil([&] { return servers->viewState().openCountry.has_value() && servers->backButton(); },
                              kStepMs);
         }},
        {"account",
         [&] {
             servers->backButton()->activate();
             shell()->barItem(HomeShell::kAccount)->activate();
             account = qobject_cast<qx::AccountScreen*>(shell()->tab(HomeShell::kAccount));
             accountDepth = nav()->depth();
             return account != nullptr && shell()->currentTab() == HomeShell::kAccount;
         }},
        {"account, the language page",
         [&] {
             account->languageRow()->tap();
             return waitUntil([&] { return nav()->depth() == accountDepth + 1; }, kStepMs);
         }},
        {"browser",
         [&] {
             nav()->maybePop();
             if (!waitUntil([&] { return nav()->depth() == accountDepth; }, kStepMs)) return false;
             if (!shell()->launcher()->isVisible()) return false;
             shell()->launcher()->activate();
             return waitUntil([&] { return nav()->depth() > accountDepth; }, kStepMs);
         }},
        {"tray flyout",
         [&] {
             app->hide();
             flyout = std::make_unique<qx::TrayFlyout>(qx::flyoutBinding(*rig.state), qx::trayActionsWindows(desktop));
             flyout->show();
             return flyout->isVisible();
         }},
        {"tray flyout, server page",
         [&] {
             flyout->showServerPage();
             return flyout->serverPageShown();
         }},
    };
    for (const Screen& s : screens) {
        SCOPED_TRACE(s.name);
        ASSERT_TRUE(s.open()) << "could not bring up " << s.name;
        settle();
        const QStringList unnamed = unnamedControls();
        EXPECT_TRUE(unnamed.isEmpty()) << s.name << ": " << unnamed.join(QStringLiteral("\n  ")).toStdString();
    }
}

}  // namespace
