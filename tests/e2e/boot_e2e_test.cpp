// The program's boot view on real parts: BootApp with the real AppState, backend
// client, store and tunnel driver against the simulator and the fake tunnel
// programs. A person signs in anonymously on the login screen, presses the power
// button and sees "connected" with the server's exit address in the IP box, then
// presses it again.
#include "E2eRig.h"
#include "RigBootApp.h"

#include "app/core/desktop/WinDesktop.h"
#include "app/core/i18n/Languages.h"
#include "app/core/i18n/Translate.h"
#include "app/design/PowerButton.h"
#include "app/design/QXButton.h"
#include "app/features/auth/LoginScreen.h"
#include "app/features/home/ConnectParts.h"
#include "app/features/home/ConnectScreen.h"
#include "app/features/shell/HomeShell.h"
#include "app/main/AppWiring.h"
#include "app/main/NetProbe.h"
#include "tests/design/DesignTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <string>
#include <utility>
#include <vector>

namespace {

using nlohmann::json;
using qx::FirstScreen;
using qx::e2e::E2eRig;
using qx::e2e::waitUntil;

constexpr int kStepMs = 10'000;  // a bound, not an expectation: each step waits on what it needs

// Clicks the middle of a widget the way a person does.
void press(QWidget* w, QRectF area = {}) {
    if (area.isNull()) area = QRectF(w->rect());
    qx::test::click(w, area.center());
}

TEST(BootE2e, SignInAnonymouslyConnectWithThePowerButtonAndDisconnect) {
    qx::setGLang("en");
    E2eRig rig;
    // No listener on the servers' port 8443: whichever server the race settles on is fine, and
    // tests running beside this one keep their own race.
    ASSERT_TRUE(rig.start({QStringLiteral("--seed"), QStringLiteral("19")})) << rig.error;
    qx::AppDeps deps;
    ASSERT_TRUE(rig.prepare("wireguard", &deps)) << rig.error;

    qx::WinDesktop desktop;
    auto app = qx::e2e::showBootApp(deps, desktop);

    ASSERT_TRUE(waitUntil([&] { return app->shown() == FirstScreen::login; }, kStepMs));
    rig.state = app->controller().session()->appState();  // the rig shuts it down at the end
    auto* login = qobject_cast<qx::LoginScreen*>(app->page());
    ASSERT_NE(login, nullptr);
    ASSERT_TRUE(waitUntil([&] { return login->anonButton()->isVisible(); }, kStepMs));
    EXPECT_TRUE(login->qrButton()->isVisible()) << "the program offers the QR sign-in page";
    press(login->anonButton());

    ASSERT_TRUE(waitUntil([&] { return app->shown() == FirstScreen::home; }, kStepMs)) << "signed in";
    auto* shell = qobject_cast<qx::HomeShell*>(app->page());
    ASSERT_NE(shell, nullptr);
    auto* screen = qobject_cast<qx::ConnectScreen*>(shell->tab(qx::HomeShell::kConnect));
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(waitUntil([&] { return app->controller().onlineOnce(); }, kStepMs)) << "the network answered";

    press(screen->powerButton(), QRectF(screen->powerButton()->boxRect()));
    ASSERT_TRUE(waitUntil([&] { return screen->view().on; }, kStepMs)) << screen->view().headline;
    // The server's exit address, as the simulator's IP echo now answers it.
    const json simState = rig.sim.control("GET", "/_sim/state").json;
    ASSERT_TRUE(simState.is_object());
    const QString exitIp = QString::fromStdString(simState.value("egressIp", ""));
    ASSERT_FALSE(exitIp.isEmpty());
    EXPECT_TRUE(waitUntil([&] { return screen->ipBox() && screen->ipBox()->address() == exitIp; }, kStepMs))
        << "address " << (screen->ipBox() ? screen->ipBox()->address().toStdString() : std::string("none"))
        << ", exit " << exitIp.toStdString();
    EXPECT_EQ(screen->view().headline, std::string(qx::tr("protected")));
    EXPECT_EQ(screen->ipBox()->label(), QString::fromStdString(screen->view().label).toUpper());
    EXPECT_TRUE(rig.tools.installed("wireguard"));
    EXPECT_EQ(simState.value("tunnel", ""), "wireguard");
    EXPECT_TRUE(desktop.isConnected && desktop.isConnected()) << "the desktop hooks follow the state";

    press(screen->powerButton(), QRectF(screen->powerButton()->boxRect()));
    ASSERT_TRUE(waitUntil([&] { return screen->view().headline == std::string(qx::tr("not_connected")); }, kStepMs));
    EXPECT_FALSE(rig.tools.installed("wireguard"));

    app.reset();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    qx::setGLang("vi");
}

// Every window shown while the program runs, but the main one: a widget shown
// before it has its parent is one (on Windows it takes the keyboard).
class OtherWindows final : public QObject {
public:
    OtherWindows() { QCoreApplication::instance()->installEventFilter(this); }
    // What showed since the last call, the main window left out.
    std::vector<std::string> takeBut(const QWidget* main) {
        std::vector<std::string> out;
        for (const auto& [w, name] : shown_)
            if (w != main) out.push_back(name);
        shown_.clear();
        return out;
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() != QEvent::Show || !o->isWidgetType()) return false;
        auto* w = static_cast<QWidget*>(o);
        if (w->isWindow())
            shown_.emplace_back(w, std::string(w->metaObject()->className()) + " " + w->objectName().toStdString());
        return false;
    }

private:
    std::vector<std::pair<const QWidget*, std::string>> shown_;
};

// The home shell is built at a sign-in, at a start with the saved sign-in and at a
// hidden start (at logon): no other window of the program shows meanwhile.
TEST(BootE2e, BuildingTheHomeShellShowsNoOtherWindow) {
    qx::setGLang("en");
    E2eRig rig;
    ASSERT_TRUE(rig.start({QStringLiteral("--seed"), QStringLiteral("19")})) << rig.error;
    qx::AppDeps deps;
    ASSERT_TRUE(rig.prepare("wireguard", &deps)) << rig.error;
    OtherWindows others;
    for (const char* road : {"sign-in", "saved sign-in", "hidden start"}) {
        SCOPED_TRACE(road);
        const bool hidden = std::string(road) == "hidden start";
        qx::WinDesktop desktop;
        auto app = qx::e2e::showBootApp(deps, desktop, !hidden);
        if (std::string(road) == "sign-in") {
            ASSERT_TRUE(waitUntil([&] { return app->shown() == FirstScreen::login; }, kStepMs));
            auto* login = qobject_cast<qx::LoginScreen*>(app->page());
            ASSERT_NE(login, nullptr);
            ASSERT_TRUE(waitUntil([&] { return login->anonButton()->isVisible(); }, kStepMs));
            press(login->anonButton());
        }
        ASSERT_TRUE(waitUntil([&] { return app->shown() == FirstScreen::home; }, kStepMs));
        rig.state = app->controller().session()->appState();
        ASSERT_NE(qobject_cast<qx::HomeShell*>(app->page()), nullptr);
        waitUntil([] { return false; }, 300);  // what the shell starts right after
        EXPECT_EQ(others.takeBut(app.get()), std::vector<std::string>{});
        EXPECT_EQ(app->isVisible(), !hidden);
        app.reset();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        rig.shutDown();
    }
    qx::setGLang("vi");
}

}  // namespace
