// The server list and the QR sign-in page on the real pieces (the simulator as
// a child process, the real backend client, store and tunnel driver), driven
// through their widgets offscreen: search a country, pick a location, connect
// to it; show a QR code, let `qx_backend_sim scan` approve it, signed in.
#include "DesignTestSupport.h"
#include "E2eRig.h"

#include "app/core/i18n/Languages.h"
#include "app/core/i18n/Places.h"
#include "app/core/tv/TvFocusable.h"
#include "app/design/LazyList.h"
#include "app/design/Navigator.h"
#include "app/design/QXField.h"
#include "app/features/auth/QrLoginScreen.h"
#include "app/features/servers/ServersParts.h"
#include "app/features/servers/ServersScreen.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPointer>

namespace {

using nlohmann::json;
using qx::ServersViewState;
using qx::VpnConn;
using qx::e2e::E2eRig;
using qx::e2e::requestsTo;
using qx::e2e::waitUntil;

using qx::test::click;

class ScreensE2e : public ::testing::Test {
protected:
    void SetUp() override { qx::setGLang("en"); }
    void TearDown() override {
        screens.reset();
        rig.shutDown();
        qx::setGLang("vi");
    }
    E2eRig rig;
    std::unique_ptr<QWidget> screens;
};

TEST_F(ScreensE2e, SearchACountryPickALocationAndConnectToIt) {
    ASSERT_TRUE(rig.start()) << rig.error;
    ASSERT_TRUE(rig.boot("wireguard")) << rig.error;
    ASSERT_TRUE(rig.run(rig.state->loginAnonymous())) << rig.error;
    ASSERT_TRUE(waitUntil([&] { return !rig.state->servers.empty() && !rig.state->loadingServers; }, 5000));

    // A location to look for: the first unblocked server's country, by its name in the UI language.
    qx::ServerModel target;
    for (const auto& s : rig.state->servers)
        if (!s.blockedHere) {
            target = s;
            break;
        }
    ASSERT_FALSE(target.id.empty());
    const std::string countryName = qx::localizedCountry(target.countryCode, target.country);

    int picked = 0;
    auto* screen = new qx::ServersScreen(qx::serversBinding(*rig.state), [&] { ++picked; });
    screens.reset(screen);
    screen->resize(420, 760);
    screen->show();
    QApplication::processEvents();

    click(screen->tabButton(ServersViewState::kAll));
    ASSERT_EQ(screen->view().content, qx::ServersContent::countries);
    click(screen->searchButton());
    ASSERT_TRUE(waitUntil([&] { return screen->searchField()->isVisible(); }, 1000));
    screen->searchField()->edit()->setText(QString::fromStdString(countryName));
    QApplication::processEvents();

    ASSERT_GT(screen->list()->count(), 0) << countryName;
    for (const auto& loc : screen->view().locations) EXPECT_EQ(loc.countryCode, target.countryCode) << loc.key;
    const qx::Loc chosen = screen->view().locations.front();
    ASSERT_FALSE(chosen.blockedHere);
    auto* row = dynamic_cast<qx::LocationRow*>(screen->list()->rowWidget(0));
    ASSERT_NE(row, nullptr);
    rig.sim.requests();  // the log up to here
    click(row->body());
    EXPECT_EQ(picked, 1);
    EXPECT_FALSE(rig.state->autoOptimal);

    ASSERT_TRUE(waitUntil([&] { return rig.state->conn == VpnConn::on; }, 10'000))
        << "state " << static_cast<int>(rig.state->conn) << " " << rig.state->error.value_or("");
    ASSERT_TRUE(rig.state->server);
    EXPECT_EQ(rig.state->server->locKey(), chosen.key);
    // The simulator registered the device at a server of that location.
    bool registered = false;
    for (const auto& r : requestsTo(rig.sim.requests(), "/user/v3/device/register")) {
        const json body = r.value("body", json());
        if (body.is_object() && body.value("serverId", "") == rig.state->server->id && r.value("status", 0) == 200)
            registered = true;
    }
    EXPECT_TRUE(registered);
    EXPECT_TRUE(rig.tools.installed("wireguard"));
}

TEST_F(ScreensE2e, TheQrPageSignsInOnceTheSimulatorScansItsCode) {
    ASSERT_TRUE(rig.start()) << rig.error;
    ASSERT_TRUE(rig.boot("wireguard")) << rig.error;
    ASSERT_FALSE(rig.state->loggedIn);

    auto* nav = new qx::Navigator;
    screens.reset(nav);
    nav->resize(420, 760);
    nav->push(new QWidget, {"LoginScreen"});
    nav->show();
    qx::openQrLogin(*rig.state, nav->top());
    ASSERT_EQ(nav->depth(), 2);
    ASSERT_EQ(nav->topRoute()->name, qx::QrLoginScreen::kRouteName);
    QPointer<qx::QrLoginScreen> page = static_cast<qx::QrLoginScreen*>(nav->top());

    // An anonymous session first, then a code on screen.
    ASSERT_TRUE(waitUntil([&] { return page && !page->shortCodeText().isEmpty(); }, 8000));
    ASSERT_TRUE(page->qrImage()->matrix());
    EXPECT_FALSE(rig.state->loggedIn);

    ASSERT_TRUE(rig.scanQr()) << rig.error;
    // The next poll (every 2 s) brings the approval; 650 ms later the token is adopted.
    ASSERT_TRUE(waitUntil([&] { return rig.state->loggedIn; }, 8000));
    EXPECT_FALSE(rig.state->anonymous);
    ASSERT_TRUE(rig.state->user);
    EXPECT_EQ(rig.state->user->email, "phone@quorvex.test");
    ASSERT_TRUE(waitUntil([&] { return nav->depth() == 1; }, 3000));
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(page.isNull());
    ASSERT_TRUE(waitUntil([&] { return !rig.state->servers.empty(); }, 5000));
}

}  // namespace
