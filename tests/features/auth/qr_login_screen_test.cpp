// The QR sign-in page on the offscreen platform: its three looks, the QR image,
// the back arrow, closing itself after the approval, and a new code with the
// reason when the sign-in with the approved token fails.
#include "app/core/i18n/Translate.h"
#include "app/core/tv/TvFocusable.h"
#include "app/design/Navigator.h"
#include "app/features/auth/QrLoginScreen.h"
#include "DesignTestSupport.h"
#include "FakeQrBackend.h"
#include "LangGuard.h"

#include <gtest/gtest.h>

#include <QPointer>

namespace {

using qx::QrLoginScreen;

class QrScreenTest : public ::testing::Test {
protected:
    LangGuard lang{"en"};
    qx::sim::ScopedVirtualClock vclock;
    qx::sim::VirtualClock& clock = *vclock;
    qx::test::FakeQrBackend backend;
    std::unique_ptr<qx::Navigator> nav = std::make_unique<qx::Navigator>();
    QPointer<QrLoginScreen> page;

    void SetUp() override {
        nav->resize(420, 760);
        nav->push(new QWidget, {"LoginScreen"});
        nav->show();
    }
    void TearDown() override {
        nav.reset();
        clock.advance(5000);
        qx::test::settle();
    }
    void open() {
        page = new QrLoginScreen(backend.binding(clock));
        nav->push(page, {QrLoginScreen::kRouteName});
        qx::test::settle();
    }
    static QString text(const char* key) { return QString::fromUtf8(std::string(qx::tr(key)).c_str()); }
};

TEST_F(QrScreenTest, GeneratingThenTheCodeThenTheErrorWithANewCode) {
    backend.autoGenerate = false;
    open();
    EXPECT_EQ(page->mainText(), text("qr_generating"));
    EXPECT_EQ(page->shortCodeText(), QString());
    clock.runPending();  // the start, right after the first frame
    ASSERT_EQ(backend.gens.size(), 1u);
    backend.answerGen(0);
    EXPECT_EQ(page->mainText(), QString());
    EXPECT_TRUE(page->qrImage()->isVisibleTo(page));
    EXPECT_EQ(page->qrImage()->text(), "sid-1");
    ASSERT_TRUE(page->qrImage()->matrix());
    EXPECT_EQ(page->qrImage()->accessibleName(), QStringLiteral("qr code"));
    EXPECT_EQ(page->shortCodeText(), QStringLiteral("C 1"));

    backend.autoGenerate = true;
    clock.advance(2000);
    backend.answerPoll(0, "error", "", "DEVICE_LIMIT");
    EXPECT_EQ(page->qrImage()->text(), "sid-2");
    EXPECT_EQ(page->shortCodeText(), QStringLiteral("C 2"));
    EXPECT_EQ(page->errorText(), text("qr_device_limit"));
}

TEST_F(QrScreenTest, TheQrImageKeepsItsWhiteQuietZone) {
    open();
    clock.runPending();
    QImage img(qx::QrImage::kSide, qx::QrImage::kSide, QImage::Format_ARGB32);
    page->qrImage()->render(&img);
    for (int i = 0; i < qx::QrImage::kQuiet; ++i) {
        EXPECT_EQ(img.pixel(i, 110), qRgb(255, 255, 255));
        EXPECT_EQ(img.pixel(110, qx::QrImage::kSide - 1 - i), qRgb(255, 255, 255));
    }
    // The top-left finder pattern starts right inside the quiet zone.
    EXPECT_EQ(img.pixel(qx::QrImage::kQuiet + 1, qx::QrImage::kQuiet + 1), qRgb(0, 0, 0));
}

TEST_F(QrScreenTest, BackArrowPopsAndNoPollFollows) {
    open();
    clock.advance(2000);
    ASSERT_EQ(backend.polls.size(), 1u);
    qx::test::click(page->backButton());
    qx::test::settle();
    EXPECT_EQ(nav->depth(), 1);
    EXPECT_TRUE(page.isNull());
    backend.answerPoll(0, "expired");
    clock.advance(10'000);
    EXPECT_EQ(backend.polls.size(), 1u);
    EXPECT_EQ(backend.gens.size(), 1u);
}

TEST_F(QrScreenTest, ApprovalShowsSuccessThenClosesThePage) {
    open();
    clock.advance(2000);
    backend.answerPoll(0, "verified", "tok");
    EXPECT_EQ(page->mainText(), text("qr_success"));
    EXPECT_FALSE(page->qrImage()->isVisibleTo(page));
    EXPECT_EQ(page->shortCodeText(), QString());
    clock.advance(650);
    qx::test::settle();
    EXPECT_EQ(backend.logins, std::vector<std::string>{"tok"});
    EXPECT_EQ(nav->depth(), 1);
}

TEST_F(QrScreenTest, ASignInThatFailsShowsWhyWithANewCodeAndThePersonCanTryAgain) {
    backend.autoLogin = false;
    open();
    clock.advance(2000);
    backend.answerPoll(0, "verified", "tok");
    clock.advance(650);
    ASSERT_EQ(backend.logins, std::vector<std::string>{"tok"});
    backend.login.reject(std::make_exception_ptr(qx::ApiException("Token expired")));
    qx::test::settle();
    ASSERT_FALSE(page.isNull());
    EXPECT_EQ(nav->depth(), 2) << "the page is not closed onto the login screen";
    EXPECT_NE(page->mainText(), text("qr_success")) << "a failure is not shown as a success";
    EXPECT_EQ(page->errorText(), QStringLiteral("Token expired"));
    ASSERT_EQ(backend.gens.size(), 2u);
    EXPECT_EQ(page->qrImage()->text(), "sid-2");
    EXPECT_TRUE(page->qrImage()->isVisibleTo(page));
    EXPECT_EQ(page->shortCodeText(), QStringLiteral("C 2"));
    // Polling goes on for the new code, and its approval signs in.
    backend.autoLogin = true;
    clock.advance(2000);
    ASSERT_EQ(backend.polls.size(), 2u);
    EXPECT_EQ(backend.polls[1].sessionId, "sid-2");
    backend.answerPoll(1, "verified", "tok2");
    clock.advance(650);
    qx::test::settle();
    EXPECT_EQ(backend.logins, (std::vector<std::string>{"tok", "tok2"}));
    EXPECT_EQ(nav->depth(), 1);
}

}  // namespace
