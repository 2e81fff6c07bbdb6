// The account pages end to end on the simulator, with the real backend client,
// store and tunnel driver: an e-mail linked with the code the simulator sent,
// the account's devices listed and one removed, and a protocol chosen on its
// page that the next connect registers with.
#include "DesignTestSupport.h"
#include "E2eRig.h"
#include "base/async/Combinators.h"
#include "app/core/i18n/Translate.h"
#include "app/design/ConfirmDialog.h"
#include "app/design/Navigator.h"
#include "app/design/QXButton.h"
#include "app/design/QXField.h"
#include "app/features/account/AccountParts.h"
#include "app/features/account/AccountScreen.h"
#include "app/features/account/AddEmailScreen.h"
#include "app/features/account/DevicesScreen.h"
#include "app/features/account/ProtocolScreen.h"
#include "platform/linux/QtProcessRunner.h"

#include <QApplication>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace qx::e2e {
namespace {

using json = nlohmann::json;

constexpr const char* kEmail = "linh@quorvex.test";
constexpr int kStepMs = 10'000;  // a bound, not an expectation: each step waits on what it needs

Task<void> readDevices(AppState* s, std::vector<DeviceInfo>* out) { *out = co_await s->api()->getDevices(); }

class AccountE2e : public ::testing::Test {
protected:
    void SetUp() override {
        window.resize(420, 820);
        auto* lay = new QVBoxLayout(&window);
        lay->setContentsMargins(0, 0, 0, 0);
        nav = new Navigator;
        lay->addWidget(nav);
    }
    void TearDown() override {
        nav->setRoot(new QWidget);
        QApplication::processEvents();
        rig.shutDown();
    }

    void bootSignedIn(const QStringList& simArgs = {}) {
        ASSERT_TRUE(rig.start(simArgs)) << rig.error;
        ASSERT_TRUE(rig.boot("wireguard")) << rig.error;
        ASSERT_TRUE(rig.run(rig.state->loginAnonymous())) << rig.error;
        ASSERT_TRUE(rig.state->anonymous());
        ASSERT_TRUE(waitUntil([&] { return rig.state->user().has_value(); }, kStepMs));
        screen = new AccountScreen(accountBinding(*rig.state, &runner, nullptr));
        nav->setRoot(screen, RouteInfo{"home"});
        window.show();
    }

    // The newest code the simulator sent to the address.
    std::string codeFor(const std::string& email) {
        const json r = rig.sim.control("GET", QByteArray("/_sim/otp?email=") + QByteArray::fromStdString(email)).json;
        return r.is_object() ? r.value("code", "") : std::string();
    }

    // Another device signs in to the same account with its own code.
    bool signInElsewhere(const std::string& deviceId) {
        const json sent = rig.sim.request("POST", rig.sim.mainPort, "/quorvex/api/user/v2/auth/otp/send",
                                          {{"email", kEmail}}, {}, deviceId).json;
        if (!sent.is_object() || !sent["data"].is_object()) return false;
        const std::string id = sent["data"].value("id", "");
        const json body{{"code", codeFor(kEmail)}, {"id", id}, {"deviceName", "Linh's phone"}, {"deviceType", "mobile"}};
        const SimReply v = rig.sim.request("POST", rig.sim.mainPort, "/quorvex/api/user/v2/auth/otp/verify", body, {},
                                           deviceId);
        return v.status == 200;
    }

    template <typename Page>
    Page* top() {
        QApplication::processEvents();
        return qobject_cast<Page*>(nav->top());
    }

    E2eRig rig;
    QtProcessRunner runner;
    QWidget window;
    Navigator* nav = nullptr;
    AccountScreen* screen = nullptr;
};

TEST_F(AccountE2e, LinkAnEmailThenListTheDevicesAndRemoveOne) {
    ASSERT_NO_FATAL_FAILURE(bootSignedIn({"--otp-resend-ms", "0"}));
    ASSERT_FALSE(screen->addEmailButton()->isHidden());

    test::click(screen->addEmailButton());
    auto* page = top<AddEmailScreen>();
    ASSERT_NE(page, nullptr);
    page->emailField()->setText(QString::fromUtf8(kEmail));
    page->primary();
    ASSERT_TRUE(waitUntil([&] { return page->codeSent() && !page->busy(); }, kStepMs)) << "no code was sent";
    const std::string code = codeFor(kEmail);
    ASSERT_FALSE(code.empty());
    page->codeField()->setText(QString::fromStdString(code));
    page->primary();
    ASSERT_TRUE(waitUntil([&] { return nav->depth() == 1 && !rig.state->anonymous(); }, kStepMs))
        << (page && page->error() ? page->error()->toStdString() : std::string("still open"));
    ASSERT_TRUE(waitUntil([&] { return screen->mainLine() == QString::fromUtf8(kEmail); }, kStepMs))
        << screen->mainLine().toStdString();
    EXPECT_TRUE(screen->addEmailButton()->isHidden());

    // A second device on the same account, then the devices page.
    ASSERT_TRUE(signInElsewhere("phone-of-linh"));
    screen->devicesTile()->row()->tap();
    auto* devices = top<DevicesScreen>();
    ASSERT_NE(devices, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !devices->loading(); }, kStepMs));
    ASSERT_EQ(devices->devices().size(), 2u);
    EXPECT_EQ(devices->countText(), "2/5");
    int other = -1;
    for (int i = 0; i < 2; ++i) {
        if (devices->devices()[static_cast<std::size_t>(i)].isCurrent) EXPECT_EQ(devices->deleteButton(i), nullptr);
        else other = i;
    }
    ASSERT_GE(other, 0);
    EXPECT_EQ(devices->devices()[static_cast<std::size_t>(other)].id, "phone-of-linh");

    devices->remove(other);
    auto* dialog = window.findChild<detail::ConfirmDialog*>();
    ASSERT_TRUE(waitUntil([&] { return (dialog = window.findChild<detail::ConfirmDialog*>()) != nullptr; }, kStepMs));
    dialog->finish(true);
    ASSERT_TRUE(waitUntil([&] { return devices->devices().size() == 1u && !devices->deleting(); }, kStepMs));
    EXPECT_EQ(devices->countText(), "1/5");
    std::vector<DeviceInfo> left;
    ASSERT_TRUE(rig.run(readDevices(rig.state, &left))) << rig.error;  // the backend's own list
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(left[0].isCurrent);

    // Back on the account screen the row reads the count again.
    nav->pop();
    EXPECT_TRUE(waitUntil([&] { return screen->devicesTile()->row()->trailingText() == "1/5"; }, kStepMs))
        << screen->devicesTile()->row()->trailingText().toStdString();
}

TEST_F(AccountE2e, TheProtocolChosenOnItsPageIsTheNextConnects) {
    ASSERT_NO_FATAL_FAILURE(bootSignedIn({"--qgx", "awg"}));
    std::vector<json> preferred;
    for (const auto& s : rig.bestServers())
        if (!s.value("blockedHere", false)) preferred.push_back(s);
    ASSERT_FALSE(preferred.empty());
    ASSERT_TRUE(rig.listenAt(preferred[0]["ipAddress"].get<std::string>()));

    screen->protocolRow()->tap();
    auto* page = top<ProtocolScreen>();
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->tickedRow(), 2);  // WireGuard, as stored
    page->choose(1);                  // QuorGuardX
    ASSERT_TRUE(waitUntil([&] { return rig.state->proto() == "quorguardx" && nav->depth() == 1; }, kStepMs));
    EXPECT_EQ(screen->protocolRow()->subtitle(), QString::fromStdString(std::string(tr("proto_current"))) + "QuorGuardX");

    rig.sim.control("DELETE", "/_sim/requests");
    spawn(rig.state->toggleFromUi(), "press");
    ASSERT_TRUE(waitUntil([&] { return rig.state->conn() == VpnConn::on; }, 60'000)) << int(rig.state->conn());
    const auto regs = requestsTo(rig.sim.requests(), "/user/v3/device/register");
    ASSERT_FALSE(regs.empty());
    EXPECT_EQ(regs.back()["body"]["proto"], "quorguardx");
    EXPECT_TRUE(rig.tools.installed("amneziawg"));
}

}  // namespace
}  // namespace qx::e2e
