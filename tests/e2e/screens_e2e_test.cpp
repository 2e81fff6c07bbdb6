// The server list, the QR sign-in page and the tray flyout's game tile inside the
// program's boot view on real parts (the simulator as a child process, the real
// backend client, store and tunnel driver, the program's own wiring of the
// screens), driven through their widgets offscreen: search a country on the
// servers tab, pick a location, connected to it; on the login screen open the QR
// page, let `qx_backend_sim scan` approve its code, signed in on the home shell;
// in the flyout turn game mode on with no game chosen, the full window on the
// game mode screen.
#include "DesignTestSupport.h"
#include "E2eRig.h"
#include "RigBootApp.h"

#include "app/core/desktop/WinDesktop.h"
#include "app/core/i18n/Languages.h"
#include "app/core/i18n/Places.h"
#include "app/core/tv/TvFocusable.h"
#include "app/design/LazyList.h"
#include "app/design/Navigator.h"
#include "app/design/QXButton.h"
#include "app/design/QXField.h"
#include "app/features/auth/LoginScreen.h"
#include "app/features/account/GameModeScreen.h"
#include "app/features/auth/QrLoginScreen.h"
#include "app/features/home/ConnectScreen.h"
#include "app/features/servers/ServersParts.h"
#include "app/features/servers/ServersScreen.h"
#include "app/features/shell/HomeShell.h"
#include "app/features/tray/TrayFlyout.h"
#include "app/main/AppWiring.h"
#include "app/main/NetProbe.h"
#include "sim/fakes/FakeDisplayList.h"
#include "sim/fakes/FakeTray.h"
#include "sim/fakes/FakeWindowManager.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPointer>

namespace {

using nlohmann::json;
using qx::FirstScreen;
using qx::HomeShell;
using qx::ServersViewState;
using qx::VpnConn;
using qx::e2e::E2eRig;
using qx::e2e::requestsTo;
using qx::e2e::waitUntil;
using qx::test::click;

constexpr int kStepMs = 10'000;  // a bound, not an expectation: each step waits on what it needs

qx::Task<void> nothingToFlush() { co_return; }

class ScreensE2e : public ::testing::Test {
protected:
    void SetUp() override { qx::setGLang("en"); }
    void TearDown() override {
        app.reset();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        rig.shutDown();
        qx::setGLang("vi");
    }
    // The simulator, then the boot view over the real set up to its login screen.
    void startToLogin(const char* seed) {
        ASSERT_TRUE(rig.start({QStringLiteral("--seed"), QString::fromLatin1(seed)})) << rig.error;
        qx::AppDeps deps;
        ASSERT_TRUE(rig.prepare("wireguard", &deps)) << rig.error;
        app = qx::e2e::showBootApp(deps, desktop);
        ASSERT_TRUE(waitUntil([&] { return app->shown() == FirstScreen::login; }, kStepMs));
        rig.state = app->controller().session()->appState();  // the rig shuts it down at the end
        login = qobject_cast<qx::LoginScreen*>(app->page());
        ASSERT_NE(login, nullptr);
    }
    HomeShell* shell() const { return qobject_cast<HomeShell*>(app->page()); }

    // The desktop shell over stand-ins of the window, the tray and the displays.
    static qx::WinDesktopDeps shellDeps(qx::sim::FakeWindowManager& wm, qx::sim::FakeTray& tray,
                                        qx::sim::FakeDisplayList& displays) {
        qx::WinDesktopDeps d;
        d.window = &wm;
        d.tray = &tray;
        d.displays = &displays;
        d.event = [](const std::string&, const qx::EventParams&) {};
        d.flushTelemetry = [] { return nothingToFlush(); };
        return d;
    }

    E2eRig rig;
    qx::sim::FakeWindowManager wm;
    qx::sim::FakeTray tray;
    qx::sim::FakeDisplayList displays;
    qx::WinDesktop desktop{shellDeps(wm, tray, displays)};
    std::unique_ptr<qx::BootApp> app;
    qx::LoginScreen* login = nullptr;
};

TEST_F(ScreensE2e, SearchACountryPickALocationAndConnectToIt) {
    ASSERT_NO_FATAL_FAILURE(startToLogin("20"));
    ASSERT_TRUE(waitUntil([&] { return login->anonButton()->isVisible(); }, kStepMs));
    click(login->anonButton());
    ASSERT_TRUE(waitUntil([&] { return app->shown() == FirstScreen::home; }, kStepMs)) << "signed in";
    HomeShell* home = shell();
    ASSERT_NE(home, nullptr);
    auto* screen = qobject_cast<qx::ServersScreen*>(home->tab(HomeShell::kServers));
    ASSERT_NE(screen, nullptr) << "the servers tab holds the server list";
    ASSERT_TRUE(waitUntil([&] { return !rig.state->servers().empty() && !rig.state->loadingServers(); }, kStepMs));

    // A location to look for: the first unblocked server's country, by its name in the UI language.
    qx::ServerModel target;
    for (const auto& s : rig.state->servers())
        if (!s.blockedHere) {
            target = s;
            break;
        }
    ASSERT_FALSE(target.id.empty());
    const std::string countryName = qx::localizedCountry(target.countryCode, target.country);

    click(home->barItem(HomeShell::kServers));
    ASSERT_EQ(home->currentTab(), HomeShell::kServers);
    click(screen->tabButton(ServersViewState::kAll));
    ASSERT_EQ(screen->view().content, qx::ServersContent::countries);
    ASSERT_TRUE(waitUntil([&] { return screen->list()->isVisible() && screen->list()->count() > 0; }, kStepMs));
    click(screen->searchButton());
    ASSERT_TRUE(waitUntil([&] { return screen->searchField()->isVisible(); }, kStepMs));
    screen->searchField()->edit()->setText(QString::fromStdString(countryName));
    QApplication::processEvents();

    ASSERT_GT(screen->list()->count(), 0) << countryName;
    for (const auto& loc : screen->view().locations) EXPECT_EQ(loc.countryCode, target.countryCode) << loc.key;
    const qx::Loc chosen = screen->view().locations.front();
    ASSERT_FALSE(chosen.blockedHere);
    auto* row = dynamic_cast<qx::LocationRow*>(screen->list()->rowWidget(0));
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(row->isVisible());
    rig.sim.requests();  // the log up to here
    click(row->body());
    EXPECT_EQ(home->currentTab(), HomeShell::kConnect) << "the choice hands back to the connect tab";
    EXPECT_FALSE(rig.state->autoOptimal());

    auto* connect = qobject_cast<qx::ConnectScreen*>(home->tab(HomeShell::kConnect));
    ASSERT_NE(connect, nullptr);
    ASSERT_TRUE(waitUntil([&] { return rig.state->conn() == VpnConn::on && connect->view().on; }, kStepMs))
        << "state " << static_cast<int>(rig.state->conn()) << " " << rig.state->error().value_or("");
    ASSERT_TRUE(rig.state->server());
    EXPECT_EQ(rig.state->server()->locKey(), chosen.key);
    // The simulator registered the device at a server of that location.
    bool registered = false;
    for (const auto& r : requestsTo(rig.sim.requests(), "/user/v3/device/register")) {
        const json body = r.value("body", json());
        if (body.is_object() && body.value("serverId", "") == rig.state->server()->id && r.value("status", 0) == 200)
            registered = true;
    }
    EXPECT_TRUE(registered);
    EXPECT_TRUE(rig.tools.installed("wireguard"));
}

TEST_F(ScreensE2e, TheLoginScreensQrButtonSignsInOnceTheSimulatorScansTheCode) {
    ASSERT_NO_FATAL_FAILURE(startToLogin("21"));
    ASSERT_FALSE(rig.state->loggedIn());
    ASSERT_TRUE(waitUntil([&] { return login->qrButton()->isVisible(); }, kStepMs));
    click(login->qrButton());
    qx::Navigator* nav = app->navigator();
    ASSERT_EQ(nav->depth(), 2);
    ASSERT_EQ(nav->topRoute()->name, qx::QrLoginScreen::kRouteName);
    QPointer<qx::QrLoginScreen> page = qobject_cast<qx::QrLoginScreen*>(nav->top());
    ASSERT_TRUE(page);

    // An anonymous session first, then a code on screen.
    ASSERT_TRUE(waitUntil([&] { return page && !page->shortCodeText().isEmpty(); }, kStepMs));
    ASSERT_TRUE(page->qrImage()->matrix());
    EXPECT_FALSE(rig.state->loggedIn());

    ASSERT_TRUE(rig.scanQr()) << rig.error;
    // The next poll (every 2 s) brings the approval; 650 ms later the token is adopted and the
    // boot view puts the home shell in the login screen's place, the QR page gone with it.
    ASSERT_TRUE(waitUntil([&] { return app->shown() == FirstScreen::home; }, kStepMs)) << "signed in";
    EXPECT_TRUE(rig.state->loggedIn());
    EXPECT_FALSE(rig.state->anonymous());
    ASSERT_TRUE(rig.state->user());
    EXPECT_EQ(rig.state->user()->email, "phone@quorvex.test");
    ASSERT_TRUE(waitUntil([&] { return nav->depth() == 1 && shell() != nullptr; }, kStepMs));
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(page.isNull());
}

TEST_F(ScreensE2e, TheFlyoutsGameTileWithNoGameChosenOpensTheGameModeScreenInTheFullWindow) {
    ASSERT_NO_FATAL_FAILURE(startToLogin("22"));
    ASSERT_TRUE(waitUntil([&] { return login->anonButton()->isVisible(); }, kStepMs));
    click(login->anonButton());
    ASSERT_TRUE(waitUntil([&] { return app->shown() == FirstScreen::home; }, kStepMs)) << "signed in";
    ASSERT_TRUE(rig.state->gameIds().empty());

    qx::spawn(desktop._openFlyout());
    ASSERT_TRUE(waitUntil([&] { return desktop.mode() == qx::WinWindowMode::flyout; }, kStepMs));
    QApplication::processEvents();
    auto* flyout = app->findChild<qx::TrayFlyout*>();
    ASSERT_NE(flyout, nullptr);
    QWidget* tile = flyout->findChild<QWidget*>(QStringLiteral("tray_tile_game"));
    ASSERT_NE(tile, nullptr);
    click(tile);

    qx::Navigator* nav = app->navigator();
    ASSERT_TRUE(waitUntil([&] { return desktop.mode() == qx::WinWindowMode::full && nav->depth() == 2; }, kStepMs))
        << "mode " << static_cast<int>(desktop.mode()) << ", pages " << nav->depth();
    EXPECT_NE(qobject_cast<qx::GameModeScreen*>(nav->top()), nullptr);
    EXPECT_EQ(nav->topRoute()->name, "GameModeScreen");
    EXPECT_TRUE(wm.visible);
    EXPECT_FALSE(rig.state->gameMode()) << "nothing is switched until the person saves";
    ASSERT_TRUE(waitUntil([&] { return nav->top()->isVisible(); }, kStepMs));
}

}  // namespace
