/*
 * Takes an account through its ways of signing in, then through profile polling, expiry and
 * sign-out, checking what each leaves in memory, in the store and in telemetry. Failures are set
 * on the fake backend before a task runs, and run() passes the task's exception on, where
 * apiErrorOf turns it into a value to inspect. A sign-in stands only if the profile request that
 * follows is not refused, so several tests make getProfile fail and look at the token that
 * remains.
 */
#include "app/core/i18n/Translate.h"
#include "tests/core/state/AppStateFixture.h"

namespace qx::test {
namespace {

using SessionTest = AppStateFixture;

std::string textOf(std::string_view key) { return std::string(tr(key)); }

// The error a task ended with, as an ApiException (fails the test when it is another error or none).
template <typename F>
ApiException apiErrorOf(F&& f) {
    try {
        f();
    } catch (const ApiException& e) {
        return e;
    } catch (const std::exception& e) {
        ADD_FAILURE() << "not an ApiException: " << e.what();
        return ApiException("?");
    }
    ADD_FAILURE() << "no error";
    return ApiException("?");
}

TEST(OtpErr, MapsBackendMessages) {
    // Matching looks for known words inside the message and ignores case. A text without any of
    // them is returned as it is, so the backend's own wording still reaches the user.
    const std::pair<const char*, std::string> cases[] = {
        {"OTP has EXPIRED", textOf("otp_expired")},
        {"This code has used already", textOf("otp_used")},
        {"code used", textOf("otp_used")},
        {"Invalid OTP", textOf("otp_invalid")},
        {"Session not found", textOf("otp_invalid")},
        {"Please wait", textOf("otp_wait")},
        {"Try again in a minute", textOf("otp_wait")},
        {"expired, please wait", textOf("otp_expired")},  // first match wins
        {"Máy chủ bận", "Máy chủ bận"},
    };
    for (const auto& [message, want] : cases) {
        SCOPED_TRACE(message);
        EXPECT_EQ(AppState::_otpErr(message), want);
    }
}

TEST_F(SessionTest, OtpCallsRaiseMappedErrors) {
    AppState& s = make();
    backend->throwOn("sendOtp", apiError("Please wait a minute", 429, "RATE", true));
    ApiException e = apiErrorOf([&] { run(s.sendOtp("a@b.c")); });
    // Only the translated text survives the mapping. The status 429, the code and the backend mark
    // of the original error are not carried over.
    EXPECT_EQ(e.message(), textOf("otp_wait"));
    EXPECT_FALSE(e.status());
    EXPECT_EQ(e.code(), "");
    EXPECT_FALSE(e.fromBackend());

    backend->throwOn("verifyOtp", apiError("OTP expired", 400, "OTP", true));
    EXPECT_EQ(apiErrorOf([&] { run(s.verifyOtp("123456")); }).message(), textOf("otp_expired"));
    EXPECT_FALSE(s.loggedIn());

    backend->throwOn("linkEmail", apiError("Invalid OTP", 400, "", true));
    EXPECT_EQ(apiErrorOf([&] { run(s.linkEmail("1")); }).message(), textOf("otp_invalid"));

    // Other errors pass unchanged.
    backend->throwOn("verifyOtp", std::make_exception_ptr(std::runtime_error("socket")));
    EXPECT_THROW(run(s.verifyOtp("1")), std::runtime_error);
}

TEST_F(SessionTest, OtpSignInUsesTheIssuedId) {
    AppState& s = make();
    backend->serverList = {srv("1")};
    run(s.sendOtp("a@b.c"));
    EXPECT_EQ(s.otpId(), "otp-1");
    run(s.verifyOtp("123456"));
    EXPECT_TRUE(s.loggedIn());
    EXPECT_FALSE(s.anonymous());
    ASSERT_TRUE(s.user());
    EXPECT_EQ(s.user()->email, "a@b.c");
    EXPECT_EQ(stored("qx_anon"), "0");
    EXPECT_EQ(stored("qx_token"), "tok-new");
    EXPECT_EQ(s.servers().size(), 1u);
    ASSERT_TRUE(telemetry->last("login"));
    EXPECT_EQ(telemetry->last("login")->params["method"], "otp");
    EXPECT_NE(s.profileTimer(), 0u);
    bool sawVerify = false;
    // The recorded arguments join the typed code and the id from sendOtp, which the caller of
    // verifyOtp did not have to supply.
    for (auto& c : backend->calls())
        if (c.method == "verifyOtp") sawVerify = c.args == "123456|otp-1";
    EXPECT_TRUE(sawVerify);
}

TEST_F(SessionTest, SignInRefusedByProfileFails) {
    AppState& s = make();
    // A 401 for the profile means the new token is refused, so the sign-in is undone: no token
    // stays in the store, no login is reported and no profile timer runs.
    backend->throwOn("getProfile", apiError("Unauthorized", 401, "", true));
    EXPECT_THROW(run(s.verifyOtp("1")), ApiException);
    EXPECT_FALSE(s.loggedIn());
    EXPECT_FALSE(stored("qx_token"));
    EXPECT_FALSE(telemetry->last("login"));
    EXPECT_EQ(s.profileTimer(), 0u);

    // A profile that merely fails keeps the sign-in.
    backend->throwOn("getProfile", apiError("timeout"));
    // This error was given no status, so it does not count as a refusal. The user stays signed in,
    // only without profile data.
    run(s.verifyOtp("1"));
    EXPECT_TRUE(s.loggedIn());
    EXPECT_FALSE(s.user());
}

TEST_F(SessionTest, AnonymousSignIn) {
    AppState& s = make();
    backend->serverList = {srv("1")};
    run(s.loginAnonymous());
    EXPECT_TRUE(s.loggedIn());
    EXPECT_TRUE(s.anonymous());
    EXPECT_EQ(stored("qx_anon"), "1");
    EXPECT_EQ(stored("qx_token"), "tok-anon");
    EXPECT_EQ(telemetry->last("login")->params["method"], "anon");
    EXPECT_EQ(s.servers().size(), 1u);
    EXPECT_EQ(backend->count("getFavorites"), 0);  // anonymous accounts have none
    EXPECT_EQ(backend->count("getGeoIp"), 1);
}

TEST_F(SessionTest, GoogleSignInPaths) {
    struct Case {
        const char* name;
        bool cancel;
        GoogleTokens tokens;
        std::string error;  // empty: success
        std::string sent;
    };
    // The access token is preferred and sent as "google"; without one the id token is sent as
    // "web". An empty access token counts as missing. The two failing cases end before any request
    // for a social sign-in.
    const Case cases[] = {
        {"cancelled", true, {}, "Đã huỷ đăng nhập Google", ""},
        {"access token", false, {std::string("acc"), std::string("idt")}, "", "acc|google"},
        {"id token only", false, {std::nullopt, std::string("idt")}, "", "idt|web"},
        {"empty access token", false, {std::string(""), std::string("idt")}, "", "idt|web"},
        {"no token", false, {std::nullopt, std::nullopt}, "Không lấy được token Google", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppState& s = make();
        google->cancel = c.cancel;
        google->tokens = c.tokens;
        google->failOn("signOut");  // ignored
        if (c.error.empty()) {
            run(s.loginGoogle());
            EXPECT_TRUE(s.loggedIn());
            EXPECT_EQ(backend->calls().front().args, c.sent);
            EXPECT_EQ(telemetry->last("login")->params["method"], "google");
        } else {
            ApiException e = apiErrorOf([&] { run(s.loginGoogle()); });
            EXPECT_EQ(e.message(), c.error);
            EXPECT_FALSE(e.fromBackend());
            EXPECT_FALSE(e.status());
            EXPECT_FALSE(s.loggedIn());
            EXPECT_EQ(backend->count("loginSocial"), 0);
        }
        ASSERT_TRUE(google->config);
        EXPECT_EQ(google->config->scopes, (std::vector<std::string>{"email", "profile"}));
        EXPECT_EQ(google->config->serverClientId, "test-client-id");
        // The state is dropped before the next make(), and the events are cleared so that the next
        // case cannot find this one's login.
        state.reset();
        telemetry->events.clear();
    }
}

TEST_F(SessionTest, QrTokenSignIn) {
    AppState& s = make();
    // Gets and stores an anonymous token without signing the user in. The second call finds that
    // token and makes no new request.
    run(s.ensureAnonSession());
    EXPECT_EQ(stored("qx_token"), "tok-anon");
    run(s.ensureAnonSession());
    EXPECT_EQ(backend->count("loginAnonymous"), 1);
    EXPECT_FALSE(s.loggedIn());

    // Leftovers from before the sign-in. They must be replaced by the new account's servers and
    // favourites, not merged with them.
    AppStateTestAccess::servers(s) = {srv("old")};
    AppStateTestAccess::favorites(s) = {"old|x"};
    backend->serverList = {srv("1"), srv("2")};
    backend->favoriteKeys = {"sg|Singapore"};
    run(s.loginWithToken("tok-phone"));
    EXPECT_EQ(stored("qx_token"), "tok-phone");
    EXPECT_TRUE(s.loggedIn());
    EXPECT_FALSE(s.anonymous());
    EXPECT_EQ(s.servers().size(), 2u);
    EXPECT_EQ(s.favorites(), (std::set<std::string>{"sg|Singapore"}));
    EXPECT_EQ(telemetry->last("login")->params["method"], "qr");
    EXPECT_EQ(backend->count("getServers"), 1);  // the second load waited for the first
}

TEST_F(SessionTest, QrTokenRefusedKeepsEarlierSession) {
    AppState& s = make();
    run(s.ensureAnonSession());
    backend->throwOn("getProfile", apiError("Forbidden", 403, "", true));
    EXPECT_THROW(run(s.loginWithToken("tok-phone")), ApiException);
    // After the 403 the store holds the token from before the attempt. With no earlier token, the
    // same kind of refusal leaves none, as in SignInRefusedByProfileFails.
    EXPECT_EQ(stored("qx_token"), "tok-anon");
    EXPECT_FALSE(s.loggedIn());
    EXPECT_FALSE(telemetry->last("login"));
}

TEST_F(SessionTest, LogoutWhileConnectedKeepsTunnel) {
    AppState& s = make();
    run(s.loginAnonymous());
    AppStateTestAccess::conn(s) = VpnConn::on;
    AppStateTestAccess::server(s) = srv("1");
    AppStateTestAccess::connectedAt(s) = 5;
    tunnel->running = true;
    put("qx_netmem", R"({"k":1})");
    // Signing out clears the chosen server and the connect time along with the account's data, but
    // conn stays on because the tunnel is not asked to stop.
    run(s.logout());
    EXPECT_FALSE(s.loggedIn());
    EXPECT_FALSE(s.anonymous());
    EXPECT_TRUE(s.servers().empty());
    EXPECT_FALSE(s.server());
    EXPECT_FALSE(s.connectedAt());
    EXPECT_EQ(s.conn(), VpnConn::on);
    EXPECT_TRUE(tunnel->running);
    EXPECT_EQ(tunnel->count("disconnect"), 0);
    EXPECT_FALSE(stored("qx_token"));
    EXPECT_FALSE(stored("qx_netmem"));
    // Written on sign-out and on expiry alike.
    EXPECT_EQ(stored("qx_login_manual"), "1");
    EXPECT_EQ(s.profileTimer(), 0u);
}

TEST_F(SessionTest, SessionExpiry) {
    AppState& s = make();
    AppStateTestAccess::loggedIn(s) = true;
    // The signed-out flag and the error text arrive with a single notification, so a listener
    // hears of both at once.
    run(s.handleSessionExpired());
    EXPECT_FALSE(s.loggedIn());
    EXPECT_EQ(s.error(), textOf("err_session_expired"));
    EXPECT_EQ(stored("qx_login_manual"), "1");
    EXPECT_EQ(notifications, 1);
}

TEST_F(SessionTest, ProfileWatchAndRefresh) {
    AppState& s = make();
    s.startProfileWatch();
    EXPECT_EQ(s.profileTimer(), 0u);  // not signed in
    AppStateTestAccess::loggedIn(s) = true;
    // The first profile is fetched at once and then every 30 s, so 90 s later the count is 1 + 3 =
    // 4.
    s.startProfileWatch();
    clock.runPending();
    EXPECT_EQ(backend->count("getProfile"), 1);
    EXPECT_EQ(notifications, 1);  // first profile
    clock.advance(90'000);
    EXPECT_EQ(backend->count("getProfile"), 4);
    EXPECT_EQ(notifications, 1);  // same e-mail: no notification
    backend->profile.email = "new@b.c";
    // One more period brings the changed e-mail, and with it the second notification.
    clock.advance(30'000);
    EXPECT_EQ(notifications, 2);
    // A slow profile is given up after 8 s, silently.
    backend->holdOn("getProfile");
    auto r = start(s.refreshProfile());
    clock.advance(8'000);
    EXPECT_TRUE(r.isReady());
    // The watch is stopped before the held answer is let go. That answer then arrives after the
    // refresh waiting for it has already ended.
    s.stopProfileWatch();
    backend->release("getProfile");
    clock.runPending();
}

TEST_F(SessionTest, PushTokenRegistration) {
    AppState& s = make();
    run(s.registerFcm());
    EXPECT_EQ(backend->fcmTokens, std::vector<std::string>{"fcm-1"});
    // The token is noted by the fake even though the call fails, so "fcm-2" appears below. The
    // failure is swallowed, and an empty token is not sent at all.
    backend->throwOn("registerFcmToken", apiError("x"));
    push->refresh("fcm-2");
    push->refresh("");
    // Registration after a token refresh is not awaited by anyone, so it has to be run out here.
    clock.runPending();
    EXPECT_EQ(backend->fcmTokens, (std::vector<std::string>{"fcm-1", "fcm-2"}));
    // The unavailable service is ignored.
    push->failOn("requestPermission");
    run(s.registerFcm());
    EXPECT_EQ(backend->fcmTokens.size(), 2u);
}

}  // namespace
}  // namespace qx::test
