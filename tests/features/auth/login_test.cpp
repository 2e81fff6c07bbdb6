// The login screen: its view table, both steps with the countdown, the
// configuration switches asked once (a late answer ignored), errors, the legal
// links and the left-out QR button.
#include "app/core/api/ApiException.h"
#include "base/async/Deferred.h"
#include "app/core/i18n/Languages.h"
#include "app/core/i18n/Translate.h"
#include "app/design/QXButton.h"
#include "app/design/QXField.h"
#include "app/design/Tappable.h"
#include "app/features/auth/LoginScreen.h"
#include "sim/clock/VirtualClock.h"
#include "tests/support/Cancel.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>

namespace {

using nlohmann::json;
using qx::LoginScreen;
using qx::LoginState;

std::string t(const char* key) { return std::string(qx::tr(key)); }
QString q(const std::string& s) { return QString::fromStdString(s); }

TEST(LoginView, WhatEachStateShows) {
    LoginState s;
    auto v = qx::loginView(s);
    EXPECT_EQ(v.subtitle, t("login_email_hint"));
    EXPECT_TRUE(v.emailEnabled);
    EXPECT_FALSE(v.showCode);
    EXPECT_FALSE(v.showQr) << "no QR screen yet";
    EXPECT_EQ(v.primary, t("send_otp"));
    EXPECT_TRUE(v.showOr && v.showAnon && !v.showGoogle);

    s.qrAvailable = true;
    EXPECT_TRUE(qx::loginView(s).showQr);
    s.codeSent = true;
    s.secondsLeft = 120;
    v = qx::loginView(s);
    EXPECT_FALSE(v.showQr);
    EXPECT_FALSE(v.emailEnabled);
    EXPECT_TRUE(v.showCode);
    EXPECT_EQ(v.subtitle, t("otp_sub"));
    EXPECT_EQ(v.primary, t("verify_signin"));
    EXPECT_EQ(v.resendText, qx::trWith("resend_in", "{s}", "120"));
    EXPECT_FALSE(v.resendActive);
    EXPECT_TRUE(v.changeActive);
    s.secondsLeft = 0;
    v = qx::loginView(s);
    EXPECT_EQ(v.resendText, t("resend_otp"));
    EXPECT_TRUE(v.resendActive);
    s.busy = true;
    v = qx::loginView(s);
    EXPECT_EQ(v.primary, t("processing"));
    EXPECT_FALSE(v.resendActive);
    EXPECT_FALSE(v.changeActive);

    s = {};
    s.anonAllowed = false;
    s.googleAllowed = true;
    v = qx::loginView(s);
    EXPECT_TRUE(v.showOr && v.showGoogle && !v.showAnon);
    s.googleAllowed = false;
    EXPECT_FALSE(qx::loginView(s).showOr);
}

TEST(LoginView, ConfigurationSwitches) {
    struct Case {
        json config;
        bool anon, google;
    } cases[] = {
        {json::object(), true, false},
        {json{{"anonAllowed", false}, {"googleLogin", true}}, false, true},
        {json{{"anonAllowed", "false"}, {"googleLogin", "true"}}, true, false},
        {json{{"anonAllowed", true}, {"googleLogin", false}}, true, false},
        {json(nullptr), true, false},
    };
    for (const auto& c : cases) {
        const auto sw = qx::loginSwitches(c.config);
        EXPECT_EQ(sw.anonAllowed, c.anon) << c.config.dump();
        EXPECT_EQ(sw.googleAllowed, c.google) << c.config.dump();
    }
    EXPECT_EQ(qx::termsUrl("web.test"), "https://web.test/terms.html");
    EXPECT_EQ(qx::privacyUrl("web.test"), "https://web.test/privacy-policy.html");
}

// The calls the screen makes, each answered when the test says.
struct Backend {
    std::vector<std::string> calls;
    qx::Deferred<void> pending;
    bool hold = false;
    std::exception_ptr fail;
    qx::Deferred<json> config;

    Backend() = default;
    Backend(const Backend&) = delete;
    Backend& operator=(const Backend&) = delete;
    // A call still held and the configuration never given fail at the end.
    ~Backend() {
        qx::test::cancel(pending);
        qx::test::cancel(config);
    }

    qx::Task<void> step(std::string call) {
        calls.push_back(std::move(call));
        if (hold) {
            pending = qx::Deferred<void>();
            co_await pending;
        }
        if (fail) std::rethrow_exception(fail);
    }
    static qx::Task<json> configTask(qx::Deferred<json> d) {
        json c = co_await d;
        co_return c;
    }
};

struct LoginFixture : ::testing::Test {
    qx::sim::ScopedVirtualClock vclock;
    qx::sim::VirtualClock& clock = *vclock;
    Backend backend;
    std::vector<std::string> opened;
    std::unique_ptr<LoginScreen> screen;

    void SetUp() override { qx::setGLang("en"); }
    void TearDown() override {
        screen.reset();
        qx::setGLang("vi");
    }

    qx::LoginBinding binding() {
        qx::LoginBinding b;
        Backend* be = &backend;
        b.sendOtp = [be](std::string e) { return be->step("sendOtp " + e); };
        b.verifyOtp = [be](std::string c) { return be->step("verifyOtp " + c); };
        b.loginGoogle = [be] { return be->step("google"); };
        b.loginAnonymous = [be] { return be->step("anon"); };
        b.appConfig = [be] { return Backend::configTask(be->config); };
        b.openUrl = [this](std::string u) { opened.push_back(u); };
        b.webHost = "web.test";
        b.clock = &clock;
        return b;
    }
    void make() {
        screen = std::make_unique<LoginScreen>(binding());
        screen->resize(420, 900);
    }
    void typeEmail(const QString& e) { screen->emailField()->setText(e); }
    QString resendText() const { return screen->resendLink()->findChild<QLabel*>()->text(); }
};

TEST_F(LoginFixture, EmailWithoutAtIsRefusedLocally) {
    make();
    typeEmail(QStringLiteral("  nobody  "));
    screen->primary();
    EXPECT_TRUE(backend.calls.empty());
    EXPECT_EQ(screen->state().error, t("invalid_email"));
    EXPECT_FALSE(screen->errorLabel()->isHidden());
    EXPECT_EQ(screen->errorLabel()->textFormat(), Qt::PlainText);
    EXPECT_FALSE(screen->state().busy);
}

TEST_F(LoginFixture, CodeStepCountdownResendAndChangeEmail) {
    make();
    typeEmail(QStringLiteral("  a@b.test "));
    backend.hold = true;
    screen->primary();
    EXPECT_TRUE(screen->state().busy);
    EXPECT_EQ(screen->primaryButton()->label(), q(t("processing")));
    screen->primary();  // busy: the button ignores it
    ASSERT_EQ(backend.calls, std::vector<std::string>{"sendOtp a@b.test"}) << "sent trimmed, once";
    backend.hold = false;
    backend.pending.resolve();
    EXPECT_TRUE(screen->state().codeSent);
    EXPECT_FALSE(screen->state().busy);
    EXPECT_EQ(resendText(), q(qx::trWith("resend_in", "{s}", "120")));
    EXPECT_FALSE(screen->codeField()->isHidden());
    EXPECT_FALSE(screen->emailField()->edit()->isEnabled());

    clock.advance(1000);
    EXPECT_EQ(screen->state().secondsLeft, 119);
    screen->resend();  // not yet
    EXPECT_EQ(backend.calls.size(), 1u);
    clock.advance(119'000);
    EXPECT_EQ(screen->state().secondsLeft, 0);
    EXPECT_EQ(resendText(), q(t("resend_otp")));
    EXPECT_FALSE(screen->countdownRunning());

    screen->resend();
    EXPECT_EQ(backend.calls.back(), "sendOtp a@b.test");
    EXPECT_EQ(screen->state().secondsLeft, 120) << "a resend restarts the countdown";
    clock.advance(30'000);
    EXPECT_EQ(screen->state().secondsLeft, 90);

    screen->codeField()->setText(QStringLiteral("1234"));
    screen->changeEmail();
    EXPECT_FALSE(screen->countdownRunning());
    EXPECT_FALSE(screen->state().codeSent);
    EXPECT_EQ(screen->codeField()->text(), QString());
    EXPECT_TRUE(screen->emailField()->edit()->isEnabled());
    EXPECT_EQ(screen->emailField()->text(), QStringLiteral("  a@b.test "));
    EXPECT_EQ(screen->state().secondsLeft, 0);
    clock.advance(5000);
    EXPECT_EQ(screen->state().secondsLeft, 0);
}

TEST_F(LoginFixture, AFailedVerificationKeepsTheCodeStepAndTheCountdown) {
    make();
    typeEmail(QStringLiteral("a@b.test"));
    screen->primary();
    clock.advance(10'000);
    backend.fail = std::make_exception_ptr(qx::ApiException("Wrong code", 400, "OTP_INVALID", true));
    screen->codeField()->setText(QStringLiteral(" 123456 "));
    screen->primary();
    EXPECT_EQ(backend.calls.back(), "verifyOtp 123456");
    EXPECT_EQ(screen->state().error, "Wrong code");
    EXPECT_TRUE(screen->state().codeSent);
    EXPECT_TRUE(screen->countdownRunning());
    EXPECT_EQ(screen->state().secondsLeft, 110);
    // Any other failure reads as a connection error.
    backend.fail = std::make_exception_ptr(std::runtime_error("socket closed"));
    screen->primary();
    EXPECT_EQ(screen->state().error, t("conn_error"));
    EXPECT_FALSE(screen->state().busy);
}

TEST_F(LoginFixture, TheConfigurationIsAskedOnceAndALateAnswerIsIgnored) {
    make();
    EXPECT_FALSE(screen->anonButton()->isHidden());
    EXPECT_TRUE(screen->googleButton()->isHidden());
    backend.config.resolve(json{{"anonAllowed", false}, {"googleLogin", true}});
    EXPECT_TRUE(screen->anonButton()->isHidden());
    EXPECT_FALSE(screen->googleButton()->isHidden());
    screen->signInGoogle();
    EXPECT_EQ(backend.calls, std::vector<std::string>{"google"});

    backend.config = qx::Deferred<json>();
    make();  // the old screen is gone
    screen.reset();
    backend.config.resolve(json{{"anonAllowed", false}});  // nobody to tell: no crash, nothing shown
    SUCCEED();
}

TEST_F(LoginFixture, AnonymousSignInAndResultsAfterTheScreenWasLeft) {
    make();
    backend.hold = true;
    screen->signInAnonymously();
    screen->signInAnonymously();
    EXPECT_EQ(backend.calls, std::vector<std::string>{"anon"});
    screen.reset();  // the boot view replaced it
    backend.fail = std::make_exception_ptr(std::runtime_error("late"));
    backend.pending.resolve();
    SUCCEED();
}

TEST_F(LoginFixture, LegalLinksOpenTheWebHostAndTheQrButtonIsLeftOut) {
    make();
    screen->openTerms();
    screen->openPrivacy();
    EXPECT_EQ(opened, (std::vector<std::string>{"https://web.test/terms.html", "https://web.test/privacy-policy.html"}));
    EXPECT_TRUE(screen->qrButton()->isHidden());
}

}  // namespace
