// One-time codes, the device limit, QR sign-in and session expiry.
#include "SimTestSupport.h"

#include "sim/backend/ScanCommand.h"
#include "sim/clock/VirtualClock.h"

#include <gtest/gtest.h>

#include <QFile>

using namespace qx::sim;
using namespace qx::sim::testing;

namespace {

// Gives the id under which the backend keeps the code, or an empty string when the send was
// refused, so callers test for emptiness. The id is read only after ok(), because
// get<std::string>() throws on a null value. Tests that expect a refusal pass reply to look at its
// status or code.
std::string sendOtp(SimHarness& h, const std::string& email, Reply* reply = nullptr) {
    const Reply r = h.api("POST", "/user/v2/auth/otp/send", {{"email", email}, {"lang", "en"}});
    if (reply) *reply = r;
    return r.ok() ? r.data()["id"].get<std::string>() : "";
}

// The device id is not in the body but goes to api as its last argument. A test that counts
// devices must pass dev, or its sign-ins all come from "dev-o".
Reply verify(SimHarness& h, const std::string& id, const std::string& code, const std::string& dev = "dev-o") {
    return h.api("POST", "/user/v2/auth/otp/verify",
                 {{"code", code}, {"id", id}, {"deviceName", "PC"}, {"deviceType", "desktop"}}, {}, dev);
}

// Must differ from the real code whatever that is: "123456" gives "111111", and "111111" itself
// gives "222222".
std::string wrongCode(const std::string& code) { return code == "111111" ? "222222" : "111111"; }

}  // namespace

// The steps depend on their order. The early resend and the wrong code have to come before the
// clock moves, since the same jump ends both the code's lifetime and the resend wait.
TEST(BackendSimAuth, OneTimeCodeExpiryWrongCodeResendAndReuse) {
    VirtualClock clock;
    SimHarness h({}, &clock);
    ASSERT_TRUE(h.started);
    const std::string id = sendOtp(h, "  Ana@Example.com ");
    ASSERT_FALSE(id.empty());
    const std::string code = h.readLatestOtpCode();
    ASSERT_EQ(code.size(), 6u);
    EXPECT_EQ(h.control("GET", "/_sim/otp?email=ana@example.com").json()["code"], code);

    Reply again;
    // The plain spelling must run into the wait started by the spelling with spaces and capitals.
    // If the two counted as different addresses, this send would succeed.
    EXPECT_TRUE(sendOtp(h, "ana@example.com", &again).empty());
    EXPECT_EQ(again.status, 429);
    EXPECT_NE(again.message().find("wait"), std::string::npos);

    const Reply wrong = verify(h, id, wrongCode(code));
    EXPECT_EQ(wrong.message(), "Invalid OTP");
    // The code is right here and only the id is wrong, so the answer shows that codes are looked
    // up by id first.
    EXPECT_EQ(verify(h, "unknown-id", code).message(), "OTP not found");

    // Advances by exactly the lifetime to test the edge: at an age of 300000 ms the code must
    // already be refused, not one millisecond later.
    clock.advance(300'000);  // the code's lifetime
    EXPECT_EQ(verify(h, id, code).message(), "OTP has expired");

    // The resend wait is over too: a new code works once.
    const std::string id2 = sendOtp(h, "ana@example.com");
    ASSERT_FALSE(id2.empty());
    const std::string code2 = h.readLatestOtpCode();
    const Reply ok = verify(h, id2, code2);
    ASSERT_TRUE(ok.ok()) << ok.body.toStdString();
    EXPECT_FALSE(ok.data()["accessToken"].get<std::string>().empty());
    EXPECT_EQ(ok.data()["user"]["email"], "ana@example.com");
    // A used code has its own message, different from an expired one, although both are refused.
    // No time passes between the two calls, so age cannot be the cause.
    EXPECT_EQ(verify(h, id2, code2).message(), "OTP has been used");
}

// The clock is never advanced here, so the "OTP has expired" after the loop can come only from the
// number of wrong tries.
TEST(BackendSimAuth, TooManyWrongCodesBurnTheCodeAndBadAddressesAreRefused) {
    VirtualClock clock;
    SimHarness h({}, &clock);
    ASSERT_TRUE(h.started);
    const std::string id = sendOtp(h, "bo@example.com");
    const std::string code = h.readLatestOtpCode();
    // The last permitted wrong try still answers "Invalid OTP". The burnt code shows only on the
    // next call, where even the right code fails.
    for (int i = 0; i < SimOtp::kMaxWrongTries; ++i) EXPECT_EQ(verify(h, id, wrongCode(code)).message(), "Invalid OTP");
    EXPECT_EQ(verify(h, id, code).message(), "OTP has expired");

    // In turn: an empty address, one without an at sign, a domain without a dot, and a space
    // inside. Spaces around an address are accepted, as the first test shows, but inner ones are
    // not.
    for (const char* bad : {"", "no-at-sign", "a@b", "a b@example.com"}) {
        Reply r;
        EXPECT_TRUE(sendOtp(h, bad, &r).empty()) << bad;
        EXPECT_EQ(r.code(), "INVALID_EMAIL") << bad;
    }
}

// Three codes go to one address in quick succession, so the resend wait is set to 0. Otherwise the
// second login would fail on the wait and never reach the device limit.
TEST(BackendSimAuth, DeviceLimitListingAndRemoval) {
    SimOptions o;
    o.maxDevices = 2;
    o.otpResendMs = 0;
    SimHarness h(o);
    ASSERT_TRUE(h.started);
    const std::string a = h.otpLogin("cy@example.com", "dev-a");
    const std::string b = h.otpLogin("cy@example.com", "dev-b");
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    Reply third;
    // The code itself is correct; only the third device is too many for a limit of 2. otpLogin
    // returns just an empty string then, so the reason is read from the verify reply it fills in.
    EXPECT_TRUE(h.otpLogin("cy@example.com", "dev-c", &third).empty());
    EXPECT_EQ(third.code(), "DEVICE_LIMIT");
    // The refused code stays valid: after a removal it signs the device in.
    const std::string pendingId = h.control("GET", "/_sim/otp?email=cy@example.com").json()["id"];

    // isCurrent depends on who asks: the request carries the token of dev-a, so that entry is true
    // and dev-b is false. The checks by index also need dev-a, which signed in first, to be listed
    // first.
    const auto devices = h.api("GET", "/user/v2/devices", nullptr, a, "dev-a").data()["devices"];
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0]["id"], "dev-a");
    EXPECT_EQ(devices[0]["isCurrent"], true);
    EXPECT_EQ(devices[1]["isCurrent"], false);
    EXPECT_FALSE(devices[1]["lastActive"].get<std::string>().empty());

    // Neither of the two refused removals may free a slot. Only the third one does, which brings
    // the count from 2 down to 1.
    EXPECT_EQ(h.api("DELETE", "/user/v2/devices/dev-a", nlohmann::json::object(), a, "dev-a").code(), "CURRENT_DEVICE");
    EXPECT_EQ(h.api("DELETE", "/user/v2/devices/nope", nlohmann::json::object(), a, "dev-a").status, 404);
    EXPECT_TRUE(h.api("DELETE", "/user/v2/devices/dev-b", nlohmann::json::object(), a, "dev-a").ok());
    EXPECT_EQ(h.api("GET", "/user/v3/profile", nullptr, b, "dev-b").status, 401);  // its session ended with it
    // No code may be sent between the refused login and this line, because readLatestOtpCode has
    // to return the code that belongs to pendingId. With dev-b gone, dev-c becomes the second of
    // two devices.
    EXPECT_TRUE(verify(h, pendingId, h.readLatestOtpCode(), "dev-c").ok());
}

TEST(BackendSimAuth, LinkEmailTurnsAnAnonymousAccountIntoANormalOne) {
    SimOptions o;
    o.otpResendMs = 0;
    SimHarness h(o);
    ASSERT_TRUE(h.started);
    const std::string token = h.anonymous("dev-l");
    // Only the side effect matters, so the token is dropped: from now on another account owns this
    // address.
    h.otpLogin("taken@example.com", "dev-other");
    const std::string taken = sendOtp(h, "taken@example.com");
    // The code and id are valid, so the refusal is about the address alone. The code must be read
    // before the next sendOtp makes a newer one the latest.
    EXPECT_EQ(h.api("POST", "/user/v3/auth/link-email", {{"code", h.readLatestOtpCode()}, {"id", taken}}, token, "dev-l").code(),
              "EMAIL_TAKEN");
    // The same anonymous token is used again, which also shows that the failed link left the
    // session and the account usable.
    const std::string id = sendOtp(h, "dee@example.com");
    const Reply linked =
        h.api("POST", "/user/v3/auth/link-email", {{"code", h.readLatestOtpCode()}, {"id", id}}, token, "dev-l");
    ASSERT_TRUE(linked.ok()) << linked.body.toStdString();
    EXPECT_EQ(linked.data()["user"]["email"], "dee@example.com");
    EXPECT_EQ(linked.data()["user"]["anonymous"], false);
}

// With a limit of 1, the first screen approved for eve fills her account and the second must fail.
// That gives both outcomes of an approval without further devices.
TEST(BackendSimAuth, QrCodeApprovedByTheScanCommandAndByTheControlEndpoint) {
    SimOptions o;
    o.maxDevices = 1;
    o.otpResendMs = 0;
    SimHarness h(o);
    ASSERT_TRUE(h.started);
    // A screen needs a session before it can ask for a code. The later polls have to use the same
    // token and device id, because the code's session is tied to them.
    const std::string tv = h.anonymous("dev-tv");
    const Reply gen = h.api("POST", "/user/v3/qrcode/generate", {{"deviceName", "Living room"}, {"deviceType", "desktop"}}, tv, "dev-tv");
    ASSERT_TRUE(gen.ok());
    // Two separate values: code is what a person reads and types, while sessionId is what the
    // screen polls with.
    const std::string code = gen.data()["code"], session = gen.data()["sessionId"];
    ASSERT_EQ(code.size(), 6u);
    auto poll = [&](const std::string& token, const std::string& dev, const std::string& sid) {
        return h.api("POST", "/user/v3/qrcode/poll", {{"sessionId", sid}}, token, dev).data();
    };
    EXPECT_EQ(poll(tv, "dev-tv", session)["status"], "pending");
    // A stranger gets the same "expired" as for a session that has run out. The poll must not end
    // the real session either, which the owner still sees verified further down.
    EXPECT_EQ(poll(h.anonymous("dev-x"), "dev-x", session)["status"], "expired");  // someone else's session

    QString out, err;
    QTextStream os(&out), es(&err);
    // The code as a person would type it from the screen.
    const QString spaced = QString::fromStdString(code).split(QString()).join(QLatin1Char(' ')).trimmed().toLower();
    // Splitting on an empty string leaves an empty part at each end, hence the trim: "AB12CD"
    // becomes "a b 1 2 c d". The scan command has to ignore spaces and case to find the code. Exit
    // code 0 means approved.
    EXPECT_EQ(runScan({QStringLiteral("--state"), h.state, QStringLiteral("--email"), QStringLiteral("eve@example.com"), spaced},
                      os, es), 0) << err.toStdString();
    const auto done = poll(tv, "dev-tv", session);
    ASSERT_EQ(done["status"], "verified");
    const std::string token = done["token"];
    // The screen signed in anonymously, yet the token from the poll opens eve's profile. The
    // screen has to switch to that token, since tv still stands for the old session.
    EXPECT_EQ(h.api("GET", "/user/v3/profile", nullptr, token, "dev-tv").data()["user"]["email"], "eve@example.com");

    // eve's one slot is taken now: a second screen approved for her gets the device-limit error.
    const std::string tv2 = h.anonymous("dev-tv2");
    // An empty object is enough here; the device name and type sent for the first screen are
    // optional.
    const Reply gen2 = h.api("POST", "/user/v3/qrcode/generate", nlohmann::json::object(), tv2, "dev-tv2");
    const Reply approve = h.control("POST", "/_sim/qr/approve", {{"code", gen2.data()["code"]}, {"email", "eve@example.com"}});
    EXPECT_EQ(approve.json()["status"], "error");
    // The refusal reaches both sides: the approving call gets "error", and the waiting screen
    // learns the reason on its next poll instead of staying on "pending".
    const auto refused = poll(tv2, "dev-tv2", gen2.data()["sessionId"]);
    EXPECT_EQ(refused["status"], "error");
    EXPECT_EQ(refused["code"], "DEVICE_LIMIT");

    // Exit code 1 means that no waiting code matches, and 2 that an argument is unusable, here an
    // email that is not an address.
    EXPECT_EQ(runScan({QStringLiteral("--state"), h.state, QStringLiteral("ZZZZZZ")}, os, es), 1);
    EXPECT_EQ(runScan({QStringLiteral("--state"), h.state, QStringLiteral("--email"), QStringLiteral("../x")}, os, es), 2);
    EXPECT_EQ(h.control("POST", "/_sim/qr/approve", {{"code", "ZZZZZZ"}}).status, 404);
}

TEST(BackendSimAuth, QrCodesExpire) {
    VirtualClock clock;
    SimHarness h({}, &clock);
    ASSERT_TRUE(h.started);
    const std::string tv = h.anonymous("dev-tv");
    const Reply gen = h.api("POST", "/user/v3/qrcode/generate", nlohmann::json::object(), tv, "dev-tv");
    // Again the exact edge: a code that is 120000 ms old has already expired, even for the screen
    // that asked for it.
    clock.advance(120'000);
    EXPECT_EQ(h.api("POST", "/user/v3/qrcode/poll", {{"sessionId", gen.data()["sessionId"]}}, tv, "dev-tv").data()["status"],
              "expired");
    QString out, err;
    QTextStream os(&out), es(&err);
    EXPECT_EQ(runScan({QStringLiteral("--state"), h.state}, os, es), 1);  // nothing is waiting any more
}

TEST(BackendSimAuth, SessionsExpireOnDemandAndByAge) {
    VirtualClock clock;
    SimHarness h({}, &clock);
    ASSERT_TRUE(h.started);
    const std::string token = h.anonymous("dev-s");
    EXPECT_TRUE(h.api("GET", "/user/v3/profile", nullptr, token, "dev-s").ok());
    // Ends the sessions that exist now and is not a lasting state: the sign-in further down works
    // without turning anything off.
    EXPECT_TRUE(h.control("POST", "/_sim/faults", {{"expireSessions", true}}).status == 200);
    const Reply gone = h.api("GET", "/user/v3/profile", nullptr, token, "dev-s");
    EXPECT_EQ(gone.status, 401);
    // This refusal is plain text without the JSON envelope, so the raw body is compared and not
    // message() or code().
    EXPECT_EQ(gone.body, "Unauthorized");

    // Set before the new sign-in, so the test holds whether the lifetime is applied when a session
    // is made or when it is checked.
    ASSERT_EQ(h.control("POST", "/_sim/faults", {{"tokenTtlMs", 60'000}}).status, 200);
    const std::string fresh = h.anonymous("dev-s");
    clock.advance(59'000);
    EXPECT_TRUE(h.api("GET", "/user/v3/profile", nullptr, fresh, "dev-s").ok());
    // 59000 + 1000 reaches the 60000 ms lifetime exactly. The successful call at 59000 must not
    // have extended the session, or this one would pass as well.
    clock.advance(1'000);
    EXPECT_EQ(h.api("GET", "/user/v3/profile", nullptr, fresh, "dev-s").status, 401);
}
