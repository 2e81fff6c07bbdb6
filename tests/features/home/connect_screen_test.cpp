// The connect screen's widgets over a fake binding: the reactions after a build
// (one toast per distinct error, the burst only on a visible tab), the power
// button through the lockdown question, the games-go-direct dialog, the counter,
// and every text following a language change at once.
#include "base/async/Deferred.h"
#include "app/core/i18n/Languages.h"
#include "app/core/i18n/Translate.h"
#include "app/core/state/AppStateNotifier.h"
#include "app/core/tv/TvFocusable.h"
#include "app/design/Accessible.h"
#include "app/design/AnimatedSwitcher.h"
#include "app/design/NetworkImage.h"
#include "app/design/AppLifecycle.h"
#include "app/design/Animation.h"
#include "app/design/ConfirmDialog.h"
#include "app/design/Motion.h"
#include "app/design/PowerButton.h"
#include "app/design/QXToast.h"
#include "app/design/TickerMode.h"
#include "app/features/home/ConnectParts.h"
#include "app/features/home/ConnectScreen.h"
#include "sim/clock/VirtualClock.h"
#include "sim/fakes/RecordingAnnouncer.h"
#include "ShownTexts.h"
#include "tests/support/AccessibilityOn.h"
#include "tests/support/Cancel.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <optional>

namespace {

using qx::ConnectScreen;
using qx::VpnConn;

struct FakeConnect {
    qx::ConnectInputs in;
    qx::AppStateNotifier notifier{nullptr};
    std::vector<std::string> calls;
    std::optional<qx::LockdownState> lockdownAnswer;
    bool lockdownHangs = false;
    qx::Deferred<std::optional<qx::LockdownState>> never;
    std::function<void(const qx::ServerModel&)> lastBefore;

    FakeConnect() = default;
    FakeConnect(const FakeConnect&) = delete;
    FakeConnect& operator=(const FakeConnect&) = delete;
    ~FakeConnect() { qx::test::cancel(never); }  // a question left unanswered fails at the end

    void notify() { emit notifier.changed(); }
    static qx::Task<void> done() { co_return; }
    static qx::Task<std::optional<qx::LockdownState>> answer(std::optional<qx::LockdownState> a) { co_return a; }
    static qx::Task<std::optional<qx::LockdownState>> wait(qx::Deferred<std::optional<qx::LockdownState>> d) {
        auto a = co_await d;
        co_return a;
    }

    qx::ConnectBinding binding(qx::Clock* clock) {
        qx::ConnectBinding b;
        b.read = [this] { return in; };
        b.notifier = &notifier;
        b.toggle = [this](std::function<void(const qx::ServerModel&)> before) {
            calls.push_back("toggle");
            lastBefore = std::move(before);
            return done();
        };
        b.refreshConnect = [this] {
            calls.push_back("refresh");
            return done();
        };
        b.useOptimalAndConnect = [this] {
            calls.push_back("useOptimal");
            return done();
        };
        b.vanDiQuaVpn = [this] { calls.push_back("vanDiQuaVpn"); };
        b.anThongBaoDiThang = [this] { calls.push_back("anThongBaoDiThang"); };
        b.lockdown = [this] {
            calls.push_back("lockdown");
            return lockdownHangs ? wait(never) : answer(lockdownAnswer);
        };
        b.clock = clock;
        return b;
    }
};

struct ConnectFixture : ::testing::Test {
    qx::sim::ScopedVirtualClock vclock;
    qx::sim::VirtualClock& clock = *vclock;
    FakeConnect fake;
    int servers = 0;
    std::unique_ptr<ConnectScreen> screen;

    void SetUp() override {
        qx::setGLang("en");
        qx::AppLifecycle::instance().reset();
    }
    void TearDown() override {
        screen.reset();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        qx::AppLifecycle::instance().reset();
        qx::setGLang("vi");
    }
    void make() {
        screen = std::make_unique<ConnectScreen>(fake.binding(&clock), [this] { ++servers; });
        screen->resize(420, 860);
        screen->setAttribute(Qt::WA_DontShowOnScreen);
        screen->show();
    }
    void change(std::function<void(qx::ConnectInputs&)> edit) {
        edit(fake.in);
        fake.notify();
        clock.runPending();
    }
    qx::detail::QXToastBody* toast() { return qx::detail::ToastMessenger::of(screen.get()).current(); }
    // The open dialog (answered ones are gone once their deletion ran).
    qx::detail::ConfirmDialog* dialog() {
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return screen->findChild<qx::detail::ConfirmDialog*>();
    }
};

TEST_F(ConnectFixture, TheSameErrorTwiceIsToastedOnce) {
    make();
    change([](auto& in) { in.error = "No handshake"; });
    ASSERT_NE(toast(), nullptr);
    EXPECT_EQ(toast()->message(), QString::fromStdString(std::string(qx::tr("connect_failed")) + ": No handshake"));
    EXPECT_FALSE(toast()->hasAction());
    clock.advance(10'000);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(toast(), nullptr);
    change([](auto& in) { in.progress = 0.3; });  // another change, same error
    EXPECT_EQ(toast(), nullptr);
    change([](auto& in) { in.error.reset(); });
    change([](auto& in) {
        in.error = "No handshake";
        in.suggestOptimal = true;
    });
    ASSERT_NE(toast(), nullptr);
    EXPECT_TRUE(toast()->hasAction());
    emit toast()->actionTapped();
    clock.runPending();
    EXPECT_EQ(fake.calls, std::vector<std::string>{"useOptimal"});
}

TEST_F(ConnectFixture, TurningOnOnAHiddenTabPlaysNoBurstLater) {
    make();
    qx::TickerMode::setEnabled(screen.get(), false);
    change([](auto& in) { in.conn = VpnConn::on; });
    EXPECT_TRUE(screen->burstTurnedOn());
    EXPECT_FALSE(screen->burst()->isAnimating());
    EXPECT_EQ(screen->burst()->value(), 0);
    qx::TickerMode::setEnabled(screen.get(), true);
    clock.advance(1000);
    EXPECT_EQ(screen->burst()->value(), 0);
    EXPECT_NE(qobject_cast<qx::ShimmerText*>(screen->headline()), nullptr) << "the headline already shimmers";
    EXPECT_TRUE(screen->powerButton()->on());

    change([](auto& in) { in.conn = VpnConn::off; });  // visible now: the grey burst
    EXPECT_FALSE(screen->burstTurnedOn());
    EXPECT_TRUE(screen->burst()->isAnimating());
    clock.advance(900 + 16);  // the next frame after 900 ms ends it
    EXPECT_FALSE(screen->burst()->isAnimating());
}

TEST_F(ConnectFixture, AFirstBuildWhileConnectedPlaysTheAccentBurst) {
    fake.in.conn = VpnConn::on;
    make();
    clock.runPending();
    EXPECT_TRUE(screen->burstTurnedOn());
    EXPECT_TRUE(screen->burst()->isAnimating());
    EXPECT_DOUBLE_EQ(screen->glow(), 1.0);
}

TEST_F(ConnectFixture, ThePowerButtonAsksTheLockdownQuestionOnlyWhileOn) {
    make();
    screen->toggle();
    clock.runPending();
    EXPECT_EQ(fake.calls, std::vector<std::string>{"toggle"}) << "off: straight to the state";

    fake.calls.clear();
    change([](auto& in) { in.conn = VpnConn::on; });
    screen->toggle();
    clock.runPending();
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"lockdown", "toggle"})) << "no answer: no lockdown";

    fake.calls.clear();
    fake.lockdownHangs = true;
    screen->toggle();
    clock.advance(999);
    EXPECT_EQ(fake.calls, std::vector<std::string>{"lockdown"});
    clock.advance(1);
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"lockdown", "toggle"})) << "1 s without an answer";
}

TEST_F(ConnectFixture, LockdownDialogAndAConnectionThatDroppedMeanwhile) {
    fake.in.conn = VpnConn::on;
    fake.lockdownAnswer = qx::LockdownState{true};
    make();
    screen->toggle();
    clock.runPending();
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialog()->spec().title, QString::fromUtf8(qx::tr("dc_lock_title").data()));
    EXPECT_TRUE(dialog()->spec().focusNo);
    dialog()->finish(false);
    clock.runPending();
    EXPECT_EQ(fake.calls, std::vector<std::string>{"lockdown"});

    screen->toggle();
    clock.runPending();
    ASSERT_NE(dialog(), nullptr);
    fake.in.conn = VpnConn::off;  // dropped while the question was open
    dialog()->finish(true);
    clock.runPending();
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"lockdown", "lockdown"})) << "nothing toggled back on";

    fake.in.conn = VpnConn::on;
    screen->toggle();
    clock.runPending();
    dialog()->finish(true);
    clock.runPending();
    EXPECT_EQ(fake.calls.back(), "toggle");
}

TEST_F(ConnectFixture, TheServerAboutToBeConnectedGetsItsFlagLoaded) {
    make();
    screen->toggle();
    clock.runPending();
    ASSERT_TRUE(fake.lastBefore);
    int asked = 0;
    qx::ImageCache::instance().setFetch([&asked](QUrl) -> qx::Task<std::optional<QByteArray>> {
        ++asked;
        return [](void) -> qx::Task<std::optional<QByteArray>> { co_return std::nullopt; }();
    });
    qx::ServerModel s;
    s.countryCode = "jp";
    fake.lastBefore(s);
    clock.runPending();
    EXPECT_EQ(asked, 1);
    s.countryCode.clear();
    fake.lastBefore(s);
    clock.runPending();
    EXPECT_EQ(asked, 1);
    qx::ImageCache::instance().setFetch({});
    qx::ImageCache::instance().clear();
}

TEST_F(ConnectFixture, GamesGoDirectAnsweredTrueWhileOffConnectsAtOnce) {
    make();
    change([](auto& in) {
        in.gamesDirectNotice = true;
        qx::GameRouteDecision d;
        d.choices["g"] = qx::GameChoice{"g", "r", 40.0, 20.0, std::nullopt, false};
        in.gameRoute = d;
    });
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialog()->spec().lines.size(), 1u);
    change([](auto& in) { in.progress = 0.1; });
    EXPECT_EQ(screen->findChildren<qx::detail::ConfirmDialog*>().size(), 1) << "raised once per notice";
    dialog()->finish(true);
    clock.runPending();
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"vanDiQuaVpn", "toggle"}));

    fake.calls.clear();
    change([](auto& in) { in.gamesDirectNotice = false; });
    change([](auto& in) { in.gamesDirectNotice = true; });
    ASSERT_NE(dialog(), nullptr);
    dialog()->finish(false);
    EXPECT_EQ(fake.calls, std::vector<std::string>{"anThongBaoDiThang"});
}

TEST_F(ConnectFixture, TheCounterTicksOnlyWhileResumedAndOnTheVisibleTab) {
    fake.in.conn = VpnConn::on;
    fake.in.connectedAt = clock.nowMs() - 90'061'000;
    make();
    qx::LiveTimer* timer = screen->liveTimer();
    EXPECT_FALSE(timer->isHidden());
    EXPECT_EQ(timer->text(), QStringLiteral("25:01:01"));
    EXPECT_TRUE(timer->ticking()) << "lifecycle not known yet: not paused";
    qx::AppLifecycle::instance().set(qx::Lifecycle::minimized);
    EXPECT_FALSE(timer->ticking());
    qx::AppLifecycle::instance().set(qx::Lifecycle::resumed);
    EXPECT_TRUE(timer->ticking());
    qx::TickerMode::setEnabled(screen.get(), false);
    EXPECT_FALSE(timer->ticking());
    qx::TickerMode::setEnabled(screen.get(), true);
    EXPECT_TRUE(timer->ticking());
    clock.advance(2000);
    EXPECT_EQ(timer->text(), QStringLiteral("25:01:03"));
    change([](auto& in) {
        in.conn = VpnConn::off;
        in.connectedAt.reset();
    });
    EXPECT_TRUE(timer->isHidden());
}

TEST_F(ConnectFixture, ThePillOpensTheServersAndRefreshesUnlessRefreshing) {
    make();
    screen->pill()->body()->activate();
    EXPECT_EQ(servers, 1);
    screen->pill()->refreshButton()->activate();
    clock.runPending();
    EXPECT_EQ(fake.calls, std::vector<std::string>{"refresh"});
    change([](auto& in) { in.refreshing = true; });
    EXPECT_TRUE(screen->pill()->spin()->spinning());
    screen->pill()->refreshButton()->activate();
    clock.runPending();
    EXPECT_EQ(fake.calls.size(), 1u);
    clock.advance(400);
    EXPECT_NEAR(screen->pill()->spin()->angle(), 180, 10);
    change([](auto& in) { in.refreshing = false; });
    EXPECT_EQ(screen->pill()->spin()->angle(), 0) << "snaps upright";
}

TEST(BurstLook, FlashAndTwoDelayedRings) {
    EXPECT_FALSE(qx::burstLook(0, true, 400, 800).visible);
    auto l = qx::burstLook(0.1, true, 400, 800);
    EXPECT_TRUE(l.visible);
    EXPECT_EQ(l.color, 0xFF27C2A8u);
    EXPECT_DOUBLE_EQ(l.cx, 200);
    EXPECT_DOUBLE_EQ(l.cy, 336);
    EXPECT_NEAR(l.flashOpacity, 0.18, 1e-12);
    EXPECT_EQ(l.rings.size(), 1u) << "the second ring waits for 0.18";
    l = qx::burstLook(1.0, false, 400, 800);
    EXPECT_EQ(l.color, 0xFF6C7A99u);
    EXPECT_DOUBLE_EQ(l.flashRadius, 1.05 * 800);
    ASSERT_EQ(l.rings.size(), 2u);
    EXPECT_DOUBLE_EQ(l.rings[0].width, 0.5);
    EXPECT_EQ(l.rings[0].alpha, 0);
    l = qx::burstLook(0.5, true, 400, 800);
    const double b = qx::curves::easeOutCubic(0.5);
    EXPECT_DOUBLE_EQ(l.rings[0].radius, 840 * b);
    EXPECT_EQ(l.rings[0].alpha, static_cast<int>(std::lround(0.55 * (1 - b) * 255)));
}

TEST_F(ConnectFixture, EveryTextFollowsALanguageChangeAtOnce) {
    const std::vector<qx::test::TextReader> texts{qx::test::readerOf<qx::ServerPill>(&qx::ServerPill::title,
                                                                                 &qx::ServerPill::subtitle)};
    make();
    screen->show();
    clock.runPending();
    // The switchers' cross-fades end before the texts are read.
    qx::setGLang("ja");
    fake.notify();
    clock.advance(1000);
    EXPECT_EQ(qx::test::staleTexts(screen.get(), "en", texts), "");
    EXPECT_EQ(screen->ipBox()->label(), QString::fromUtf8(std::string(qx::tr("your_ip")).c_str()).toUpper());

    qx::ServerModel s;
    s.id = "1";
    s.countryCode = "de";
    s.country = "Germany";
    s.state = "Berlin";
    change([&](auto& in) {
        in.conn = VpnConn::on;
        in.server = s;
    });
    qx::setGLang("de");
    fake.notify();
    clock.advance(1000);
    EXPECT_EQ(qx::test::staleTexts(screen.get(), "ja", texts), "");
    EXPECT_TRUE(qx::test::shownTexts(screen.get(), texts).contains(QString::fromUtf8(std::string(qx::tr("protected")).c_str())));
    screen->hide();
}

}  // namespace

TEST_F(ConnectFixture, ConnectedAtRestItWakesNothingOnAHiddenTabOrInAHiddenWindow) {
    fake.in.conn = VpnConn::on;
    fake.in.connectedAt = clock.nowMs();
    make();
    clock.advance(2'000);  // the burst and the cross-fades are over
    EXPECT_FALSE(screen->findChild<qx::BurstLayer*>()->isVisible()) << "the layer goes with its burst";
    EXPECT_TRUE(screen->powerButton()->breathe()->isTicking());
    EXPECT_TRUE(qobject_cast<qx::ShimmerText*>(screen->headline())->controller()->isTicking());
    EXPECT_TRUE(screen->liveTimer()->ticking());
    qx::TickerMode::setEnabled(screen.get(), false);  // another tab
    EXPECT_EQ(clock.pendingTimers(), 0u);
    qx::TickerMode::setEnabled(screen.get(), true);
    EXPECT_TRUE(screen->powerButton()->breathe()->isTicking());
    screen->hide();  // the window hidden to the tray
    EXPECT_EQ(clock.pendingTimers(), 0u);
    screen->show();
    EXPECT_TRUE(screen->liveTimer()->ticking());
    EXPECT_TRUE(qobject_cast<qx::ShimmerText*>(screen->headline())->controller()->isTicking());
}

namespace {

// What a screen reader finds on the screen: every shown element's role, name and description.
struct Read {
    QAccessible::Role role;
    QString name, description;
    bool operator==(const Read&) const = default;
};

void readTree(QAccessibleInterface* a, std::vector<Read>& out, int depth = 0) {
    if (!a || depth > 40 || a->state().invisible) return;
    out.push_back({a->role(), a->text(QAccessible::Name), a->text(QAccessible::Description)});
    for (int i = 0; i < a->childCount(); ++i) readTree(a->child(i), out, depth + 1);
}

bool has(const std::vector<Read>& tree, const Read& r) { return std::find(tree.begin(), tree.end(), r) != tree.end(); }

QString en(const char* key) { return QString::fromUtf8(std::string(qx::tr(key)).c_str()); }

// What the platform's announcer was told while it lives, by the accessible names of the elements.
struct Announced {
    qx::sim::RecordingAnnouncer told;
    Announced() { told.install(); }
    bool named(const QString& name) const { return live(name).has_value(); }
    // Whether an element announced that new name (read out with its description after
    // it), and whether as a status line.
    std::optional<bool> live(const QString& name) const {
        for (const auto& h : told.heard) {
            const QString text = QString::fromStdString(h.what.text);
            if (h.what.kind == qx::Announcement::Kind::name && (text == name || text.startsWith(name + QStringLiteral(", "))))
                return h.what.live;
        }
        return std::nullopt;
    }
};

}  // namespace

TEST_F(ConnectFixture, AScreenReaderReadsTheStateAndHearsItChange) {
    qx::installAccessibility();
    qx::test::AccessibilityOn active;
    fake.in.ip = "203.0.113.7";
    make();
    clock.advance(1000);
    std::vector<Read> tree;
    readTree(QAccessible::queryAccessibleInterface(screen.get()), tree);
    EXPECT_TRUE(has(tree, {QAccessible::Button, en("tray_connect"), en("not_connected")}));
    EXPECT_TRUE(has(tree, {QAccessible::StaticText, en("not_connected"), {}}));
    EXPECT_TRUE(has(tree, {QAccessible::StaticText, en("net_not_encrypted"), {}}));
    EXPECT_TRUE(has(tree, {QAccessible::StaticText, "203.0.113.7", en("your_ip")}));
    EXPECT_TRUE(has(tree, {QAccessible::Button, en("optimal_server"), en("optimal_sub")}));
    EXPECT_TRUE(has(tree, {QAccessible::Button, en("perapp_refresh"), {}}));

    Announced heard;
    qx::ServerModel s;
    s.id = "1";
    s.countryCode = "de";
    s.country = "Germany";
    s.ipAddress = "198.51.100.4";
    change([&](auto& in) {
        in.conn = VpnConn::connecting;
        in.ip.clear();
    });
    EXPECT_TRUE(heard.named(en("connecting")));
    change([&](auto& in) {
        in.conn = VpnConn::on;
        in.server = s;
        in.connectedAt = clock.nowMs() - 65'000;
    });
    EXPECT_EQ(heard.live(en("protected")), std::optional(true));  // the status line is read wherever the focus is
    EXPECT_TRUE(heard.told.count(qx::Announcement::Kind::name, en("protected").toStdString()) > 0);
    EXPECT_TRUE(heard.named(en("tray_disconnect")));
    EXPECT_TRUE(heard.named("198.51.100.4"));
    clock.advance(1000);
    tree.clear();
    readTree(QAccessible::queryAccessibleInterface(screen.get()), tree);
    EXPECT_TRUE(has(tree, {QAccessible::StaticText, en("protected"), {}}));
    EXPECT_TRUE(has(tree, {QAccessible::Button, en("tray_disconnect"), en("protected")}));
    const auto ip = std::find_if(tree.begin(), tree.end(), [](const Read& r) { return r.name == "198.51.100.4"; });
    ASSERT_NE(ip, tree.end());
    EXPECT_TRUE(ip->description.startsWith(en("new_ip")));
    EXPECT_TRUE(has(tree, {QAccessible::StaticText, "00:01:06", {}}));

    // Disconnecting is said as such, not as connecting.
    change([](auto& in) { in.conn = VpnConn::disconnecting; });
    EXPECT_TRUE(heard.named(en("disconnecting")));
    tree.clear();
    readTree(QAccessible::queryAccessibleInterface(screen.get()), tree);
    EXPECT_TRUE(has(tree, {QAccessible::Button, en("disconnecting"), {}}));
}
