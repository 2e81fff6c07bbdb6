// The design kit's controls: animation timing, buttons, tap wrappers, the field.
#include "app/core/tv/TvFocusable.h"
#include "app/design/Animation.h"
#include "app/design/Logo.h"
#include "app/design/QX.h"
#include "app/design/QXButton.h"
#include "app/design/LayerCache.h"
#include "app/design/QXField.h"
#include "app/design/Shadow.h"
#include "app/design/Tappable.h"
#include "app/design/TickerMode.h"
#include "sim/fakes/RecordingHaptics.h"
#include "tests/design/DesignTestSupport.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QLabel>
#include <QLineEdit>

#include <memory>

using qx::test::click;
using qx::test::mouse;

// The range is 0.0 to 0.06 over 140 ms, so 70 ms brings the value to about 0.03, with 0.004 of
// slack. A further 80 ms passes the end: the value must then be exactly 0.06, with one finished
// signal and nothing still running.
TEST(Animation, RunsToTargetsAtTheSpeedOfTheWholeRange) {
    qx::sim::ScopedVirtualClock clock;
    qx::AnimationController c(140, nullptr, 0.0, 0.06);
    int finished = 0;
    QObject::connect(&c, &qx::AnimationController::finished, [&] { ++finished; });
    c.forward();
    clock->advance(70);
    EXPECT_NEAR(c.value(), 0.03, 0.004);
    clock->advance(80);
    EXPECT_DOUBLE_EQ(c.value(), 0.06);
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(c.isAnimating());
    // Half the range back takes half the time.
    c.animateTo(0.03);
    // From 0.06 to 0.03 is half the range and so takes 70 ms, which 80 ms covers. Were the whole
    // 140 ms spent on the shorter way, the value would still be near 0.043 here and the exact
    // comparison would fail.
    clock->advance(80);
    EXPECT_DOUBLE_EQ(c.value(), 0.03);
}

// Without a range the controller runs from 0 to 1, so 900 of 1800 ms gives a phase of about 0.5.
// The phase is read after stop() and the later checks build on it, so an error within the first
// tolerance does not add up.
TEST(Animation, RepeatsFromWhereItStoppedAndPingPongs) {
    qx::sim::ScopedVirtualClock clock;
    qx::AnimationController ripple(1800);
    ripple.repeat();
    clock->advance(900);
    ripple.stop();
    const double phase = ripple.value();
    EXPECT_NEAR(phase, 0.5, 0.02);
    clock->advance(5000);
    EXPECT_DOUBLE_EQ(ripple.value(), phase);  // stopped where it was
    ripple.repeat();
    clock->advance(450);
    EXPECT_NEAR(ripple.value(), phase + 0.25, 0.02);
    clock->advance(900);  // wrapped past 1 and on from 0
    // 450 ms and then 900 ms more add 0.25 and 0.5 to the phase of about 0.5. That makes 1.25,
    // which wraps to 0.25.
    EXPECT_NEAR(ripple.value(), phase + 0.75 - 1.0, 0.02);

    qx::AnimationController breathe(3000);
    breathe.repeat(true);
    // In ping-pong the 3000 ms are one direction, and a whole breath takes 6000. At 4500 ms the
    // value is halfway down, and 1500 ms later it is back at the bottom.
    clock->advance(3000 + 1500);
    EXPECT_NEAR(breathe.value(), 0.5, 0.02);  // on its way down
    clock->advance(1500);
    EXPECT_NEAR(breathe.value(), 0.0, 0.02);
}

TEST(Curves, EndsAndShape) {
    for (auto f : {qx::curves::easeOut, qx::curves::easeOutCubic, qx::curves::easeOutBack, qx::curves::fastOutSlowIn}) {
        EXPECT_NEAR(f(0), 0, 1e-9);
        EXPECT_NEAR(f(1), 1, 1e-9);
    }
    // An ease-out cubic is 1 - (1 - t)^3, so at 0.5 it gives 1 - 0.125 = 0.875. The overshoot
    // below lies between the ends, where the checks at 0 and 1 can't see it, hence the walk in
    // steps of 0.01.
    EXPECT_NEAR(qx::curves::easeOutCubic(0.5), 0.875, 1e-9);
    double peak = 0;
    for (int i = 0; i <= 100; ++i) peak = std::max(peak, qx::curves::easeOutBack(i / 100.0));
    EXPECT_GT(peak, 1.0);  // the overshoot
}

// Member order matters: the clock and the haptics exist before SetUp makes the button, and since
// members are destroyed in reverse, the button goes first, while everything its callback touches
// is still alive.
struct ButtonFixture : ::testing::Test {
    qx::sim::ScopedVirtualClock clock;
    qx::sim::RecordingHaptics haptics;
    std::vector<std::string> order;
    std::unique_ptr<qx::QXButton> button;
    void SetUp() override {
        button = std::make_unique<qx::QXButton>(QStringLiteral("Go"), [this] {
            // The action notes the latest haptic at the moment it runs, so one string proves the
            // order. An action that ran before its haptic would record "tap after nothing".
            order.push_back("tap after " + (haptics.calls.empty() ? std::string("nothing") : haptics.calls.back()));
        });
        button->resize(200, qx::QXButton::kHeight);
    }
};

// Each wait of 200 ms outlasts the 110 ms scale animation, so the scale can be compared exactly at
// 0.97 and at 1.0. The single entry in order also shows that one press and release make one tap.
TEST_F(ButtonFixture, TapGivesTheSelectionHapticThenTheAction) {
    mouse(button.get(), QEvent::MouseButtonPress, {100, 25});
    clock->advance(200);
    EXPECT_DOUBLE_EQ(button->scale(), 0.97);
    mouse(button.get(), QEvent::MouseButtonRelease, {100, 25});
    clock->advance(200);
    EXPECT_DOUBLE_EQ(button->scale(), 1.0);
    EXPECT_EQ(order, std::vector<std::string>{"tap after selection"});
    EXPECT_EQ(button->height(), 50);
    EXPECT_EQ(button->cursor().shape(), Qt::PointingHandCursor);
}

// The button is 200 by 50, so y = 120 lies below it and cancels the press for good. The haptic
// belongs to the completed tap and not to the press, so no call may be recorded either.
TEST_F(ButtonFixture, PressDraggedAwayIsNoTapAndSpringsBack) {
    mouse(button.get(), QEvent::MouseButtonPress, {100, 25});
    clock->advance(50);
    mouse(button.get(), QEvent::MouseMove, {100, 120});
    mouse(button.get(), QEvent::MouseMove, {100, 25});  // back inside: still cancelled
    mouse(button.get(), QEvent::MouseButtonRelease, {100, 25});
    clock->advance(200);
    EXPECT_DOUBLE_EQ(button->scale(), 1.0);
    EXPECT_TRUE(order.empty());
    EXPECT_TRUE(haptics.calls.empty());
}

// At 48 ms the scale must be strictly between its two ends, which rules out a jump. At 118 ms the
// 110 are over and it rests at 0.97.
TEST_F(ButtonFixture, ScaleChangeIsAnimatedOver110ms) {
    mouse(button.get(), QEvent::MouseButtonPress, {100, 25});
    clock->advance(48);
    EXPECT_GT(button->scale(), 0.97);
    EXPECT_LT(button->scale(), 1.0);
    clock->advance(70);
    EXPECT_DOUBLE_EQ(button->scale(), 0.97);
}

TEST(Tappable, ActionAfterHapticAndInertWithoutAction) {
    qx::sim::RecordingHaptics haptics;
    int taps = 0;
    qx::Tappable live(new QLabel(QStringLiteral("row")), [&] { ++taps; });
    live.resize(120, 40);
    click(&live);
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(haptics.calls, std::vector<std::string>{"selection"});

    // Without an action the click gives no haptic, so the count stays at the one call from the
    // live box. The hand cursor remains all the same, unlike on an inert TvFocusable.
    qx::Tappable inert(new QLabel(QStringLiteral("row")));
    inert.resize(120, 40);
    click(&inert);
    EXPECT_EQ(haptics.calls.size(), 1u);
    EXPECT_EQ(inert.cursor().shape(), Qt::PointingHandCursor);
}

TEST(Tappable, TapOnAPlainChildCountsForTheWholeBox) {
    int taps = 0;
    QWidget root;
    auto* label = new QLabel(QStringLiteral("label"));
    auto* t = new qx::Tappable(label, [&] { ++taps; }, &root);
    t->resize(200, 40);
    root.resize(200, 40);
    root.show();
    // A label ignores the press, so it reaches the hit area through the parent chain.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), label->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(label, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), label->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    // The release is handed to the Tappable itself, in its own coordinates. (5, 5) is inside its
    // 200 by 40 box, so it completes the press that came up from the label.
    QApplication::sendEvent(t, &release);
    EXPECT_EQ(taps, 1);
}

TEST(TvFocusable, KeyboardActivatesAndShowsTheRingOnlyForKeyboardFocus) {
    qx::sim::RecordingHaptics haptics;
    int taps = 0;
    QWidget root;
    auto* first = new QLineEdit(&root);
    auto* f = new qx::TvFocusable(new QLabel(QStringLiteral("item")), [&] { ++taps; }, &root);
    f->setGeometry(0, 40, 100, 40);
    root.resize(100, 80);
    root.show();
    // Tab moves the focus within an active window, starting from the widget that has it. So the
    // window is activated and the line edit focused, and the events are settled, before the key is
    // sent.
    root.activateWindow();
    first->setFocus();
    qx::test::settle();
    qx::test::press(&root, Qt::Key_Tab);
    qx::test::settle();
    ASSERT_EQ(QApplication::focusWidget(), f);
    EXPECT_TRUE(f->showsFocusRing());
    qx::test::key(f, Qt::Key_Return);
    qx::test::key(f, Qt::Key_Space);
    EXPECT_EQ(taps, 2);
    EXPECT_EQ(haptics.calls.size(), 2u);
    // The focus has to be given up first: setFocus on a widget that already has it does nothing,
    // and the mouse reason would never reach the ring.
    f->clearFocus();
    EXPECT_FALSE(f->showsFocusRing());
    f->setFocus(Qt::MouseFocusReason);
    EXPECT_FALSE(f->showsFocusRing());
    EXPECT_EQ(f->cursor().shape(), Qt::PointingHandCursor);

    qx::TvFocusable inert(new QLabel(QStringLiteral("x")));
    EXPECT_NE(inert.cursor().shape(), Qt::PointingHandCursor);
    qx::test::key(&inert, Qt::Key_Return);
    EXPECT_EQ(haptics.calls.size(), 2u);
}

// While pressed, the theme's tap splash colour lies over the view; a press dragged away lifts it.
TEST(TvFocusable, APressShowsTheThemesTapSplash) {
    qx::sim::RecordingHaptics haptics;
    QApplication* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    ASSERT_NE(app, nullptr);
    qx::QX::installTheme(*app);
    EXPECT_EQ(qx::TvFocusable::splashColor(), qx::QX::theme().splash);
    EXPECT_EQ(qx::QX::theme().splash, qx::QX::withOpacity(qx::QX::accent, 0.12));
    QWidget root;
    // A black, filled background makes the tint measurable. The accent's green is 0xC2 = 194, and
    // at alpha 31 of 255 it adds about 24 to black, well over the 15 asked for below. The root is
    // grabbed, not the view, so that this background is in the picture.
    root.setAutoFillBackground(true);
    QPalette pal = root.palette();
    pal.setColor(QPalette::Window, Qt::black);
    root.setPalette(pal);
    auto* f = new qx::TvFocusable(new QWidget, [] {}, &root);
    f->setGeometry(0, 0, 120, 40);
    root.resize(120, 40);
    root.show();
    const QColor before = root.grab().toImage().pixelColor(60, 20);
    qx::test::mouse(f, QEvent::MouseButtonPress, QPointF(60, 20));
    EXPECT_TRUE(f->showsSplash());
    const QColor during = root.grab().toImage().pixelColor(60, 20);
    EXPECT_GT(during.green(), before.green() + 15) << "the accent tint over the row";
    // x = 300 is outside the 120 px wide view, so the splash must go before any release comes. The
    // second press then ends with a release inside, the other way to lift it.
    qx::test::mouse(f, QEvent::MouseMove, QPointF(300, 20));
    EXPECT_FALSE(f->showsSplash());
    qx::test::mouse(f, QEvent::MouseButtonPress, QPointF(60, 20));
    qx::test::mouse(f, QEvent::MouseButtonRelease, QPointF(60, 20));
    EXPECT_FALSE(f->showsSplash());

    qx::TvFocusable inert(new QWidget);
    inert.resize(50, 30);
    inert.show();
    qx::test::mouse(&inert, QEvent::MouseButtonPress, QPointF(10, 10));
    EXPECT_FALSE(inert.showsSplash()) << "nothing to press";
}

// Input is filtered character by character, not refused as a whole: "12a" leaves 12, the typed b
// is dropped, 3 makes 123, and "4x5 6" adds 456. Refusing the whole insert would have left just 3
// after the typing.
TEST(QXField, NumericRefusesLettersTypedOrPasted) {
    QString changed;
    QString submitted;
    qx::QXField field({.hint = QStringLiteral("Code"),
                       .numeric = true,
                       .onChanged = [&](const QString& t) { changed = t; },
                       .onSubmitted = [&](const QString& t) { submitted = t; }});
    QLineEdit* e = field.edit();
    e->insert(QStringLiteral("12a"));
    qx::test::key(e, Qt::Key_B, QStringLiteral("b"));
    qx::test::key(e, Qt::Key_3, QStringLiteral("3"));
    EXPECT_EQ(e->text(), QStringLiteral("123"));
    QApplication::clipboard()->setText(QStringLiteral("4x5 6"));
    e->paste();
    EXPECT_EQ(e->text(), QStringLiteral("123456"));
    EXPECT_EQ(changed, QStringLiteral("123456"));
    qx::test::key(e, Qt::Key_Return);
    EXPECT_EQ(submitted, QStringLiteral("123456"));
    EXPECT_EQ(e->placeholderText(), QStringLiteral("Code"));
}

TEST(QXField, TextFieldTakesAnythingAndCanBeDisabled) {
    qx::QXField field({.hint = QStringLiteral("E-mail"), .icon = qx::QXIcon::mail, .enabled = false});
    // Disabling keeps the person out, not the program: text inserted by code still arrives.
    // Without numeric the edit carries no validator.
    field.edit()->insert(QStringLiteral("a@b.c"));
    EXPECT_EQ(field.text(), QStringLiteral("a@b.c"));
    EXPECT_FALSE(field.edit()->isEnabled());
    EXPECT_EQ(field.edit()->validator(), nullptr);
}

// The size follows whether the field is empty, since the hint and the text share the edit's one
// font. Clearing the text must therefore bring 14 px back.
TEST(QXField, TheHintIs14PxTheText15Px) {
    qx::QXField field({.hint = QStringLiteral("Search")});
    EXPECT_EQ(field.edit()->font().pixelSize(), 14);
    field.edit()->insert(QStringLiteral("de"));
    EXPECT_EQ(field.edit()->font().pixelSize(), 15);
    field.setText({});
    EXPECT_EQ(field.edit()->font().pixelSize(), 14);
    field.setHint(QStringLiteral("Suche"));
    EXPECT_EQ(field.hint(), QStringLiteral("Suche"));
    EXPECT_EQ(field.edit()->placeholderText(), QStringLiteral("Suche"));
}

TEST(TickerMode, MutedSubtreeAndItsWatchers) {
    QWidget root;
    auto* tab = new QWidget(&root);
    auto* inner = new QWidget(tab);
    std::vector<bool> seen;
    // The watcher sits on a child of the muted tab, so the change has to reach down the tree. The
    // expected list starts with false: registering a watcher makes no call by itself.
    qx::TickerMode::watch(inner, [&](bool on) { seen.push_back(on); });
    EXPECT_TRUE(qx::TickerMode::enabledAt(inner));
    qx::TickerMode::setEnabled(tab, false);
    EXPECT_FALSE(qx::TickerMode::enabledAt(inner));
    qx::TickerMode::setEnabled(tab, false);  // no change, no call
    qx::TickerMode::setEnabled(tab, true);
    EXPECT_EQ(seen, (std::vector<bool>{false, true}));
}

// The logo asset is our own drawing as it stands: made from it, not left behind by a change to it.
TEST(Logo, TheAssetIsTheDrawingAndEveryViewShowsIt) {
    const QImage asset(QStringLiteral(QX_ASSETS_DIR "/logo.png"));
    ASSERT_FALSE(asset.isNull());
    ASSERT_EQ(asset.size(), QSize(512, 512));
    QImage drawn(512, 512, QImage::Format_ARGB32);
    drawn.fill(Qt::transparent);
    {
        // The inner block ends the painter before the drawing's pixels are read.
        QSvgRenderer svg(QStringLiteral(QX_ASSETS_DIR "/logo.svg"));
        QPainter p(&drawn);
        p.setRenderHint(QPainter::Antialiasing);
        svg.render(&p, QRectF(0, 0, 512, 512));
    }
    const QImage a = asset.convertToFormat(QImage::Format_ARGB32);
    double diff = 0;
    for (int y = 0; y < 512; y += 4)
        for (int x = 0; x < 512; x += 4) {
            const QRgb u = a.pixel(x, y), v = drawn.pixel(x, y);
            diff += std::abs(qRed(u) - qRed(v)) + std::abs(qGreen(u) - qGreen(v)) + std::abs(qBlue(u) - qBlue(v)) +
                    std::abs(qAlpha(u) - qAlpha(v));
        }
    // Every fourth pixel each way gives 128 by 128 samples of four channels, so this is the mean
    // difference per channel, below 1 of 255. A mean lets a few edge pixels differ between
    // renderers while a changed drawing still shows.
    EXPECT_LT(diff / (128.0 * 128.0 * 4), 1.0) << "run scripts/make-logo after changing assets/logo.svg";

    // The view draws the asset: its centre is the white ring's hole, its ring white, its corner clear.
    qx::LogoView view(76);
    QImage shot(76, 76, QImage::Format_ARGB32);
    shot.fill(Qt::transparent);
    view.render(&shot);
    const QImage small = asset.scaled(76, 76, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                             .convertToFormat(QImage::Format_ARGB32);
    for (QPoint pt : {QPoint(38, 38), QPoint(20, 38), QPoint(2, 2), QPoint(60, 60)})
        EXPECT_NEAR(qGreen(shot.pixel(pt)), qGreen(small.pixel(pt)), 8) << pt.x() << "," << pt.y();
}

TEST(Theme, TokensAndFonts) {
    EXPECT_EQ(qx::QX::color(qx::QX::accent), QColor(0x27, 0xC2, 0xA8));
    // 0.12 of 255 is 30.6, rounded to 31. A conversion that cut the fraction off would give 30.
    EXPECT_EQ(qx::QX::withOpacity(qx::QX::accent, 0.12).alpha(), 31);
    EXPECT_EQ(qx::QX::color(qx::QX::hairline).alpha(), 26);
    const qx::QXTheme& t = qx::QX::theme();
    EXPECT_EQ(t.palette.color(QPalette::Window), QColor::fromRgba(0xFF070D1A));
    EXPECT_EQ(t.palette.color(QPalette::Text), QColor::fromRgba(0xFFEAF1FF));
    EXPECT_EQ(t.palette.color(QPalette::Highlight), QColor::fromRgba(0xFF27C2A8));
    EXPECT_EQ(qx::QX::fontFamily(), QStringLiteral("Be Vietnam Pro"));
}

// A glow painted without the cache (a pulsing one) looks the same as a kept one, fresh or from the cache.
TEST(Shadow, AnUncachedGlowPaintsLikeACachedOne) {
    // The order of the calls is the test: uncached first as the reference, then one that may fill
    // the cache, one that may use it, and uncached again to show that a kept picture changes
    // nothing. Images are compared for exact equality. The pixel at x = 40 is 20 px left of the
    // box.
    auto paint = [](bool keep) {
        QImage img(240, 240, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::black);
        QPainter p(&img);
        qx::paintBoxShadow(p, QRectF(60, 60, 120, 120), 60, {QColor(80, 200, 255, 90), 40, {}, 5, keep});
        return img;
    };
    const QImage fresh = paint(false);
    EXPECT_NE(fresh.pixel(40, 120), QColor(Qt::black).rgba());  // the glow reaches beyond the box
    EXPECT_EQ(paint(true), fresh);
    EXPECT_EQ(paint(true), fresh);  // the second one comes from the cache
    EXPECT_EQ(paint(false), fresh);
}

namespace {
// Returns the largest difference of any single channel, 0 for equal images, so one wrong pixel
// can't be averaged away. The loops follow the size of a, so b must be at least as large.
int maxChannelDifference(const QImage& a, const QImage& b) {
    int most = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            most = std::max({most, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                             std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    return most;
}
QImage canvas() {
    QImage img(260, 260, QImage::Format_ARGB32_Premultiplied);
    img.fill(QColor(0x07, 0x0D, 0x1A));
    return img;
}
}  // namespace

// A breathing glow is drawn from a kept picture at the breath's opacity: it looks like the glow drawn anew.
TEST(Shadow, AKeptCircleGlowLooksLikeOneDrawnEachTime) {
    // Between the two passes just the opacity changes, so a picture kept at 0.36 must not come
    // back at that strength when 0.5 is asked for. The limit of 2 per channel leaves room for
    // rounding in the blend.
    for (double opacity : {0.36, 0.5}) {
        auto paint = [opacity](bool keep) {
            QImage img = canvas();
            QPainter p(&img);
            qx::paintCircleGlow(p, {130, 130}, 60, QColor::fromRgbF(0.15f, 0.76f, 0.66f, float(opacity)), 40, 60, keep);
            return img;
        };
        const QImage drawn = paint(false);
        EXPECT_NE(drawn.pixel(130, 40), canvas().pixel(130, 40)) << "the glow reaches beyond the circle";
        EXPECT_LE(maxChannelDifference(paint(true), drawn), 2) << opacity;
        EXPECT_LE(maxChannelDifference(paint(true), drawn), 2) << "from the cache";
    }
}

// A kept layer is blitted where the layer itself would have been drawn: at a fraction of a pixel and at a
// fit scale (the flyout's power button).
TEST(LayerCache, AKeptLayerLooksLikeTheLayerDrawnDirectly) {
    // The fractions are deliberate test input: a layer moved to whole pixels would shift the
    // ring's smoothed edge and show up in the comparison.
    const QRectF box(40.3, 51.7, 150, 150);
    auto ring = [](QPainter& p, const QRectF& in) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(0x27, 0xC2, 0xA8), 2));
        // A 2 px pen reaches 1 px to each side of its path. Drawn 1 px inside the box, the stroke
        // ends at the box's edge, and a layer of the box's size doesn't cut it off.
        p.drawEllipse(in.adjusted(1, 1, -1, -1));
    };
    for (double scale : {1.0, 0.55}) {
        QImage direct = canvas();
        {
            QPainter p(&direct);
            p.scale(scale, scale);
            p.setOpacity(0.6);
            ring(p, box);
        }
        // The cache lives across both rounds but is new for each scale, so the count must be
        // exactly 1 each time: round one draws, round two reuses.
        qx::LayerCache layer;
        int drawn = 0;
        for (int round = 0; round < 2; ++round) {
            QImage kept = canvas();
            QPainter p(&kept);
            p.scale(scale, scale);
            layer.paint(p, box, scale, QStringLiteral("ring"), 0.6, [&](QPainter& lp) {
                ++drawn;
                // The callback draws from the layer's own origin, while paint() gets the position
                // through box and the opacity as 0.6. Using box itself here would apply the offset
                // twice.
                ring(lp, QRectF(QPointF(0, 0), box.size()));
            });
            // The painter shares its scope with the comparison, so it is ended by hand before the
            // image is read.
            p.end();
            EXPECT_LE(maxChannelDifference(kept, direct), 3) << scale;
        }
        EXPECT_EQ(drawn, 1) << "drawn once, then blitted";
    }
}
