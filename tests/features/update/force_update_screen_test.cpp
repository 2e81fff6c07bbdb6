// The forced-update screen offscreen over a fake binding: one screen view,
// back refused, the update check once after the first frame and only while it
// is shown, the button opening the store address (nothing when there is none),
// its texts, and the logo asset in its tinted circle.
#include "app/core/i18n/Languages.h"
#include "app/core/i18n/Translate.h"
#include "app/core/telemetry/Analytics.h"
#include "app/design/Logo.h"
#include "app/design/Navigator.h"
#include "app/design/QX.h"
#include "app/design/QXButton.h"
#include "app/features/update/ForceUpdateScreen.h"
#include "sim/clock/VirtualClock.h"
#include "sim/fakes/RecordingScreenViews.h"
#include "tests/design/DesignTestSupport.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>

namespace {

using qx::ForceUpdateScreen;

QString text(const char* key) { return QString::fromUtf8(std::string(qx::tr(key)).c_str()); }

struct ForceUpdateTest : ::testing::Test {
    qx::sim::ScopedVirtualClock vclock;
    qx::sim::VirtualClock& clock = *vclock;
    std::shared_ptr<qx::sim::RecordingScreenViews> views = std::make_shared<qx::sim::RecordingScreenViews>();
    std::string store = "https://quorvex.example/download";
    std::vector<std::string> opened;
    int checks = 0;
    std::unique_ptr<qx::Navigator> nav = std::make_unique<qx::Navigator>();

    void SetUp() override {
        qx::setGLang("en");
        qx::Analytics::enable(views);
        nav->resize(420, 760);
    }
    void TearDown() override {
        nav.reset();
        qx::test::settle();
        qx::Analytics::enable(nullptr);
        qx::setGLang("vi");
    }
    qx::ForceUpdateBinding binding() {
        qx::ForceUpdateBinding b;
        b.storeUrl = [this] { return store; };
        b.openUrl = [this](std::string u) { opened.push_back(std::move(u)); };
        b.checkUpdate = [this](QWidget* context) {
            ++checks;
            EXPECT_NE(context, nullptr);
        };
        b.clock = &clock;
        return b;
    }
    ForceUpdateScreen* open() {
        auto* s = new ForceUpdateScreen(binding());
        nav->setRoot(s, qx::RouteInfo{"ForceUpdateScreen"});
        return s;
    }
};

TEST_F(ForceUpdateTest, OneScreenViewTheCheckAfterTheFirstFrameAndBackRefused) {
    ForceUpdateScreen* s = open();
    nav->push(new QWidget);  // a page above it can still be left
    EXPECT_TRUE(nav->maybePop());
    nav->show();
    EXPECT_EQ(checks, 0) << "not before the first frame";
    clock.runPending();
    EXPECT_EQ(checks, 1);
    s->hide();
    s->show();
    clock.runPending();
    EXPECT_EQ(checks, 1) << "once";
    EXPECT_EQ(views->screens, std::vector<std::string>{"force_update"});
    EXPECT_FALSE(nav->maybePop());
    qx::test::key(nav.get(), Qt::Key_Escape);
    EXPECT_EQ(nav->top(), s) << "back is refused";
}

TEST_F(ForceUpdateTest, HiddenBeforeItsFirstFrameItChecksNothing) {
    open();
    nav->show();
    nav->hide();
    clock.runPending();
    EXPECT_EQ(checks, 0);
}

TEST_F(ForceUpdateTest, TheButtonOpensTheStoreAddressAndNothingWithoutOne) {
    ForceUpdateScreen* s = open();
    nav->show();
    EXPECT_EQ(s->title()->text(), text("upd_force_title"));
    EXPECT_EQ(s->message()->text(), text("upd_force_msg"));
    EXPECT_EQ(s->title()->textFormat(), Qt::PlainText);
    EXPECT_EQ(s->button()->label(), text("upd_btn_now"));
    qx::test::click(s->button());
    EXPECT_EQ(opened, std::vector<std::string>{store});
    store.clear();
    qx::test::click(s->button());
    EXPECT_EQ(opened.size(), 1u);
}

TEST_F(ForceUpdateTest, TheLogoSitsInATintedCircle) {
    ForceUpdateScreen* s = open();
    nav->show();
    QWidget* circle = s->logoCircle();
    ASSERT_EQ(circle->size(), QSize(ForceUpdateScreen::kCircle, ForceUpdateScreen::kCircle));
    QImage shot(circle->size(), QImage::Format_ARGB32);
    shot.fill(Qt::black);
    circle->render(&shot);
    // Between the logo and the rim: the accent tint over the page.
    const QRgb tint = shot.pixel(ForceUpdateScreen::kCircle / 2, 8);
    EXPECT_GT(qGreen(tint), qRed(tint) + 10);
    EXPECT_GT(qGreen(tint), 10);
    // Outside the circle nothing is drawn.
    EXPECT_EQ(shot.pixel(1, 1), qRgb(0, 0, 0));
    // The logo asset in the middle, 76 px.
    const QImage logo = qx::logoPixmap(ForceUpdateScreen::kLogo).toImage().convertToFormat(QImage::Format_ARGB32);
    const int o = (ForceUpdateScreen::kCircle - ForceUpdateScreen::kLogo) / 2;
    for (QPoint pt : {QPoint(38, 38), QPoint(20, 36), QPoint(60, 60)}) {
        const QRgb got = shot.pixel(o + pt.x(), o + pt.y()), want = logo.pixel(pt);
        EXPECT_NEAR(qGreen(got), qGreen(want), 12) << pt.x() << "," << pt.y();
        EXPECT_NEAR(qRed(got), qRed(want), 12) << pt.x() << "," << pt.y();
    }
}

}  // namespace
