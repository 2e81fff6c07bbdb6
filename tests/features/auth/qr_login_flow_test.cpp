// The QR sign-in flow in virtual time over a fake backend that answers when the
// test says so: the status rules, renewal, polls that never overlap, leaving in
// the middle, and the spaced short code.
#include "app/core/api/ApiException.h"
#include "base/async/Deferred.h"
#include "app/core/i18n/Translate.h"
#include "app/features/auth/QrLoginFlow.h"
#include "FakeQrBackend.h"
#include "LangGuard.h"
#include "sim/clock/VirtualClock.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace {

using qx::QrLoginFlow;

class QrFlowTest : public ::testing::Test {
protected:
    LangGuard lang{"en"};
    qx::sim::ScopedVirtualClock vclock;
    qx::sim::VirtualClock& clock = *vclock;
    qx::test::FakeQrBackend backend;
    int changes = 0;
    int signedIn = 0;
    std::unique_ptr<QrLoginFlow> flow;

    void start() {
        flow = std::make_unique<QrLoginFlow>(backend.binding(clock), [this] { ++changes; }, [this] { ++signedIn; });
        flow->start();
        clock.runPending();
    }
    const qx::QrState& st() const { return flow->state(); }
    std::string text(const char* key) const { return std::string(qx::tr(key)); }
};

TEST_F(QrFlowTest, ShowsTheCodeThenPollsEveryTwoSeconds) {
    start();
    ASSERT_EQ(st().sessionId, "sid-1");
    EXPECT_EQ(st().shortCode, "C1");
    EXPECT_EQ(backend.ensureCalls, 1);
    EXPECT_TRUE(backend.polls.empty());
    clock.advance(2000);
    ASSERT_EQ(backend.polls.size(), 1u);
    EXPECT_EQ(backend.polls[0].sessionId, "sid-1");
    backend.answerPoll(0, "pending");
    clock.advance(2000);
    EXPECT_EQ(backend.polls.size(), 2u);
}

TEST_F(QrFlowTest, VerifiedWithAnEmptyTokenIsStillWaiting) {
    start();
    clock.advance(2000);
    backend.answerPoll(0, "verified", "");
    clock.advance(2000);
    EXPECT_FALSE(st().done);
    EXPECT_TRUE(backend.logins.empty());
    EXPECT_EQ(backend.polls.size(), 2u);
}

TEST_F(QrFlowTest, VerifiedStopsTheTimersWaitsThenAdoptsTheTokenOnce) {
    start();
    clock.advance(2000);
    backend.answerPoll(0, "verified", "tok-phone");
    EXPECT_TRUE(st().done);
    EXPECT_FALSE(flow->timersRunning());
    clock.advance(649);
    EXPECT_TRUE(backend.logins.empty());
    clock.advance(1);
    EXPECT_EQ(backend.logins, std::vector<std::string>{"tok-phone"});
    EXPECT_EQ(signedIn, 1);
    clock.advance(10'000);
    EXPECT_EQ(backend.polls.size(), 1u);
    EXPECT_EQ(qx::qrView(st()).main, qx::QrView::Main::success);
    EXPECT_FALSE(qx::qrView(st()).showShortCode);
}

TEST_F(QrFlowTest, ErrorGivesANewCodeWithTheMessageAndRenewalClearsIt) {
    start();
    clock.advance(2000);
    backend.answerPoll(0, "error", "", "DEVICE_LIMIT");
    EXPECT_EQ(st().sessionId, "sid-2");
    EXPECT_EQ(st().shortCode, "C2");
    EXPECT_EQ(st().error, text("qr_device_limit"));

    clock.advance(2000);
    backend.answerPoll(1, "error", "", "SOMETHING");
    EXPECT_EQ(st().sessionId, "sid-3");
    EXPECT_EQ(st().error, text("qr_failed"));

    clock.advance(2000);
    backend.answerPoll(2, "expired");
    EXPECT_EQ(st().sessionId, "sid-4");
    EXPECT_FALSE(st().error);  // a new code clears the line; expiry adds no message

    clock.advance(2000);
    backend.answerPoll(3, "error");
    EXPECT_EQ(st().error, text("qr_failed"));

    // 110 s after the start the renewal brings a fresh code and the error goes.
    for (std::size_t i = 4; clock.elapsed() < 110'000; ++i) {
        clock.advance(2000);
        if (i < backend.polls.size()) backend.answerPoll(i, "pending");
    }
    EXPECT_EQ(st().sessionId, "sid-6");
    EXPECT_FALSE(st().error);
}

TEST_F(QrFlowTest, PollsNeverOverlapAndAStaleAnswerDoesNotRenewTheCode) {
    start();
    clock.advance(2000);
    ASSERT_EQ(backend.polls.size(), 1u);
    // The backend is slow: three more ticks pass while the first poll runs.
    clock.advance(6000);
    EXPECT_EQ(backend.polls.size(), 1u);
    EXPECT_TRUE(flow->pollRunning());
    // Meanwhile the renewal (held) and then the first poll's "expired" for the old code.
    backend.autoGenerate = false;
    clock.advance(110'000 - clock.elapsed());
    ASSERT_EQ(backend.gens.size(), 2u);
    backend.answerGen(1);
    EXPECT_EQ(st().sessionId, "sid-2");
    backend.answerPoll(0, "expired");
    EXPECT_EQ(backend.gens.size(), 2u) << "an answer about sid-1 renewed the code again";
    // The tick that waited runs at once, for the code on screen.
    ASSERT_EQ(backend.polls.size(), 2u);
    EXPECT_EQ(backend.polls[1].sessionId, "sid-2");
}

TEST_F(QrFlowTest, AnOlderCodeRequestAnsweringLateNeverComesBack) {
    backend.autoGenerate = false;
    start();
    backend.answerGen(0);  // sid-1 on screen
    clock.advance(2000);
    backend.answerPoll(0, "expired");  // asks for a code (call 1), held
    clock.advance(110'000 - clock.elapsed());  // the renewal asks again (call 2)
    ASSERT_EQ(backend.gens.size(), 3u);
    backend.answerGen(2);  // the newer request answers first: sid-2
    EXPECT_EQ(st().sessionId, "sid-2");
    backend.answerGen(1);  // the older one answers late with sid-3
    EXPECT_EQ(st().sessionId, "sid-2");
}

TEST_F(QrFlowTest, NoSessionShowsTheConnectionErrorAndStartsNoTimer) {
    backend.ensureFails = true;
    start();
    EXPECT_EQ(st().error, text("conn_error"));
    EXPECT_FALSE(st().sessionId);
    EXPECT_TRUE(backend.gens.empty());
    EXPECT_FALSE(flow->timersRunning());
    clock.advance(200'000);
    EXPECT_TRUE(backend.polls.empty());
    EXPECT_EQ(qx::qrView(st()).main, qx::QrView::Main::generating);
}

TEST_F(QrFlowTest, AFailedCodeRequestKeepsTheGeneratingStateAndRenewalTriesAgain) {
    backend.autoGenerate = false;
    start();
    backend.gens[0].reject(std::make_exception_ptr(qx::ApiException("down")));
    EXPECT_FALSE(st().sessionId);
    clock.advance(10'000);
    EXPECT_TRUE(backend.polls.empty());  // nothing to poll yet
    clock.advance(100'000);
    ASSERT_EQ(backend.gens.size(), 2u);
    backend.answerGen(1);
    EXPECT_EQ(st().shortCode, "C1");
}

TEST_F(QrFlowTest, LeavingMidPollEndsEverythingButAnAdoptionUnderWayCompletes) {
    start();
    clock.advance(2000);
    ASSERT_EQ(backend.polls.size(), 1u);
    flow.reset();  // the page is gone while the poll is in flight
    backend.answerPoll(0, "error", "", "DEVICE_LIMIT");
    clock.advance(20'000);
    EXPECT_EQ(backend.polls.size(), 1u);
    EXPECT_EQ(backend.gens.size(), 1u);
    EXPECT_EQ(changes, 1);  // only the first code

    // An approval that arrived before the page went is still adopted.
    start();
    clock.advance(2000);
    const std::size_t last = backend.polls.size() - 1;
    backend.answerPoll(last, "verified", "tok-late");
    flow.reset();
    clock.advance(1000);
    EXPECT_EQ(backend.logins, std::vector<std::string>{"tok-late"});
    EXPECT_EQ(signedIn, 0);  // no navigation from a page that is gone
}

// A sign-in with the approved token that fails is no success: the reason shows
// with a fresh code, and polling starts again for it.
TEST_F(QrFlowTest, AFailedSignInShowsItsReasonWithANewCode) {
    struct Case {
        const char* name;
        std::exception_ptr failure;
        std::string shown;
    };
    const Case cases[] = {
        {"the backend's refusal", std::make_exception_ptr(qx::ApiException("Account locked")), "Account locked"},
        {"anything else", std::make_exception_ptr(std::runtime_error("socket")), text("conn_error")},
    };
    for (const Case& c : cases) {
        qx::test::FakeQrBackend fake;
        fake.autoLogin = false;
        int signedInHere = 0;
        QrLoginFlow f(fake.binding(clock), [] {}, [&] { ++signedInHere; });
        f.start();
        clock.runPending();
        clock.advance(2000);
        ASSERT_EQ(fake.polls.size(), 1u) << c.name;
        fake.answerPoll(0, "verified", "tok");
        clock.advance(650);
        ASSERT_EQ(fake.logins.size(), 1u) << c.name;
        fake.login.reject(c.failure);
        clock.runPending();
        const qx::QrState& now = f.state();
        EXPECT_FALSE(now.done) << c.name;
        EXPECT_EQ(now.error, c.shown) << c.name;
        EXPECT_EQ(fake.gens.size(), 2u) << c.name;
        EXPECT_EQ(now.sessionId, "sid-2") << c.name;
        EXPECT_EQ(qx::qrView(now).main, qx::QrView::Main::code) << c.name;
        EXPECT_TRUE(f.timersRunning()) << c.name;
        clock.advance(2000);
        ASSERT_EQ(fake.polls.size(), 2u) << c.name;
        EXPECT_EQ(fake.polls[1].sessionId, "sid-2") << c.name;
        EXPECT_EQ(signedInHere, 0) << c.name;
    }
}

TEST(QrView, SpacesTheShortCodeByCharacters) {
    EXPECT_EQ(qx::spaced("AB12"), "A B 1 2");
    EXPECT_EQ(qx::spaced("7"), "7");
    EXPECT_EQ(qx::spaced(""), "");
    EXPECT_EQ(qx::spaced("\xC3\x84" "b"), "\xC3\x84 b");
    qx::QrState s;
    s.sessionId = "sid";
    s.shortCode = "WXYZ";
    const auto v = qx::qrView(s);
    EXPECT_EQ(v.main, qx::QrView::Main::code);
    EXPECT_TRUE(v.showShortCode);
    EXPECT_EQ(v.spacedCode, "W X Y Z");
}

}  // namespace
