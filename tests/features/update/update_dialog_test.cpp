// The update dialog and the prompt on screen: a mandatory update has no later
// button and nothing closes it; nothing closes the dialog while it downloads;
// progress, a failure (text, event, reason, buttons back) and a second try; the
// later button postpones for the run while other ways out do not; the
// program's updater as the entry installs it.
#include "base/async/Deferred.h"
#include "app/core/config/Deployment.h"
#include "app/core/desktop/UpdatePrompt.h"
#include "app/core/store/DeviceMeta.h"
#include "app/core/i18n/Translate.h"
#include "app/design/LinearProgress.h"
#include "app/design/QX.h"
#include "app/design/QXButton.h"
#include "app/features/update/AppUpdater.h"
#include "app/features/update/UpdateDialog.h"
#include "app/features/update/WinUpdateDialog.h"
#include "sim/clock/VirtualClock.h"
#include "sim/fakes/FakeProcessRunner.h"
#include "sim/fakes/RecordingAnalytics.h"
#include "tests/design/DesignTestSupport.h"
#include "tests/support/Cancel.h"

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>

#include <stdexcept>

using namespace qx;
using ::testing::ElementsAre;

namespace {

QString text(const char* key) { return QString::fromUtf8(std::string(qx::tr(key)).c_str()); }

struct DialogTest : ::testing::Test {
    sim::VirtualClock clock;
    sim::RecordingAnalytics analytics;
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    std::optional<UpdateInfo> offer;
    int checks = 0;
    std::vector<std::string> applied;                // versions apply() was called with
    std::vector<std::function<void(double)>> progress;
    std::vector<Deferred<void>> downloads;           // each apply, settled by the test

    static Task<std::optional<UpdateInfo>> answer(std::optional<UpdateInfo> o) { co_return o; }
    static Task<void> wait(Deferred<void> d) { co_await d; }

    void SetUp() override {
        Clock::setInstance(&clock);
        UpdatePrompt::instance().resetForTests();
        setUpdateService({[this] {
                              ++checks;
                              return answer(offer);
                          },
                          [this](UpdateInfo info, std::function<void(double)> p) {
                              applied.push_back(info.version);
                              progress.push_back(std::move(p));
                              downloads.emplace_back();
                              return wait(downloads.back());
                          }});
        window->resize(420, 640);
        window->show();
    }
    void TearDown() override {
        window.reset();
        test::settle();
        test::cancelAll(downloads);  // a download the test left running fails, with nobody to tell
        test::settle();
        setUpdateService({});
        UpdatePrompt::instance().resetForTests();
        Clock::setInstance(nullptr);
    }

    detail::WinUpdateDialog* dialog() const { return window->findChild<detail::WinUpdateDialog*>(); }
    bool open() const {
        auto* d = dialog();
        return d && d->isOpen();
    }
    // Every way out but the buttons: Escape, the mouse's back button, a tap on the barrier.
    void tryEveryWayOut() {
        test::key(dialog(), Qt::Key_Escape);
        test::mouse(dialog(), QEvent::MouseButtonPress, {3, 3}, Qt::BackButton);
        test::click(dialog(), {3, 3});
        test::settle();
    }
    Task<void> show(UpdateInfo info) { return showWinUpdateDialog(window.get(), std::move(info)); }
};

bool done(const Task<void>& t) { return t.isReady(); }

}  // namespace

TEST_F(DialogTest, MandatoryHasNoLaterAndNothingClosesIt) {
    auto shown = show({"0.0.40", "https://x/a.zip", true});
    ASSERT_TRUE(open());
    EXPECT_EQ(dialog()->laterButton(), nullptr);
    ASSERT_NE(dialog()->nowButton(), nullptr);
    EXPECT_EQ(static_cast<QXButton*>(dialog()->nowButton())->label(), text("update_now"));
    tryEveryWayOut();
    EXPECT_TRUE(open());
    EXPECT_FALSE(done(shown));
    window.reset();  // the window goes away: the dialog ends with it
    EXPECT_TRUE(done(shown));
}

TEST_F(DialogTest, NotMandatoryClosesEveryWayWithoutPostponing) {
    const UpdateInfo info{"0.0.40", "https://x/a.zip", false};
    struct Way {
        const char* name;
        std::function<void(detail::WinUpdateDialog*)> out;
    };
    const Way ways[] = {
        {"escape", [](auto* d) { test::key(d, Qt::Key_Escape); }},
        {"back button", [](auto* d) { test::mouse(d, QEvent::MouseButtonPress, {3, 3}, Qt::BackButton); }},
        {"tap outside", [](auto* d) { test::click(d, {3, 3}); }},
    };
    for (const auto& way : ways) {
        auto shown = show(info);
        ASSERT_TRUE(open()) << way.name;
        ASSERT_NE(dialog()->laterButton(), nullptr);
        way.out(dialog());
        EXPECT_TRUE(done(shown)) << way.name;
        test::settle();
        EXPECT_EQ(dialog(), nullptr) << way.name;
    }
    // None of them postponed the version: the next check offers it again.
    offer = info;
    auto again = maybeShowWinUpdate(window.get());
    EXPECT_TRUE(open());
    EXPECT_THAT(analytics.eventLines(), ElementsAre("update_prompt to=0.0.40"));
}

TEST_F(DialogTest, NothingClosesWhileDownloadingAndProgressShows) {
    auto shown = show({"0.0.40", "https://x/a.zip", false});
    ASSERT_TRUE(open());
    EXPECT_FALSE(dialog()->progressBar()->isVisibleTo(dialog()));
    static_cast<QXButton*>(dialog()->nowButton())->setFocus();
    test::key(dialog()->nowButton(), Qt::Key_Return);
    ASSERT_THAT(applied, ElementsAre("0.0.40"));
    EXPECT_EQ(dialog()->laterButton(), nullptr);
    EXPECT_EQ(dialog()->nowButton(), nullptr);
    EXPECT_TRUE(dialog()->progressBar()->isVisible());
    EXPECT_TRUE(dialog()->progressBar()->indeterminate());  // no length known yet
    EXPECT_EQ(dialog()->progressLine()->text(), text("update_downloading") + " 0%");

    tryEveryWayOut();
    EXPECT_TRUE(open());
    dialog()->later();  // not offered while downloading
    EXPECT_TRUE(open());

    progress[0](0.426);
    EXPECT_FALSE(dialog()->progressBar()->indeterminate());
    EXPECT_DOUBLE_EQ(dialog()->progressBar()->value(), 0.426);
    EXPECT_EQ(dialog()->progressLine()->text(), text("update_downloading") + " 43%");
    EXPECT_EQ(dialog()->progressLine()->textFormat(), Qt::PlainText);
    EXPECT_THAT(analytics.eventLines(), ElementsAre("update_now to=0.0.40"));
    EXPECT_FALSE(done(shown));
}

TEST_F(DialogTest, FailureIsShownWithItsReasonAndTheButtonsComeBack) {
    struct Case {
        const char* error;
        const char* reason;
    };
    const Case cases[] = {
        {"unzip failed: tar: Error opening archive", "unzip"},
        {"timeout", "timeout"},
        {"the update is not genuine: bad signature", "runtime_error"},
    };
    auto shown = show({"0.0.41", "https://x/b.zip", true});
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        ASSERT_NE(dialog()->nowButton(), nullptr);
        dialog()->updateNow();
        ASSERT_EQ(downloads.size(), i + 1);
        downloads.back().reject(std::make_exception_ptr(std::runtime_error(cases[i].error)));
        ASSERT_TRUE(open());
        EXPECT_FALSE(dialog()->state().downloading);
        ASSERT_TRUE(dialog()->errorText().has_value());
        EXPECT_EQ(*dialog()->errorText(), text("update_failed"));
        EXPECT_FALSE(dialog()->progressBar()->isVisible());
        EXPECT_NE(dialog()->nowButton(), nullptr) << "the person can try again";
        EXPECT_EQ(dialog()->laterButton(), nullptr);  // still mandatory
        EXPECT_EQ(analytics.eventLines().back(),
                  std::string("update_failed to=0.0.41 reason=") + cases[i].reason);
    }
    // An error that is no std::exception is reported by its own kind too.
    struct DiskFull {};
    dialog()->updateNow();
    downloads.back().reject(std::make_exception_ptr(DiskFull{}));
    EXPECT_EQ(analytics.eventLines().back(), "update_failed to=0.0.41 reason=DiskFull");
    // The error label is red plain text with the failure text.
    bool found = false;
    for (auto* l : dialog()->findChildren<QLabel*>()) {
        EXPECT_EQ(l->textFormat(), Qt::PlainText);
        if (l->isVisible() && l->text() == text("update_failed")) {
            found = true;
            EXPECT_EQ(l->palette().color(QPalette::WindowText), QX::color(QX::errorRed));
        }
    }
    EXPECT_TRUE(found);
    // A new try clears the failure.
    dialog()->updateNow();
    EXPECT_FALSE(dialog()->errorText().has_value());
}

// A failure while the window is hidden (the person sent it to the tray) still
// ends the download state: shown again, the dialog has its buttons and the text.
TEST_F(DialogTest, AFailureWhileHiddenIsThereWhenShownAgain) {
    auto shown = show({"0.0.41", "https://x/b.zip", false});
    dialog()->updateNow();
    ASSERT_EQ(downloads.size(), 1u);
    window->hide();
    downloads.back().reject(std::make_exception_ptr(std::runtime_error("connection: the download stalled")));
    test::settle();
    window->show();
    test::settle();
    ASSERT_TRUE(open());
    EXPECT_FALSE(dialog()->state().downloading);
    ASSERT_TRUE(dialog()->errorText().has_value());
    EXPECT_EQ(*dialog()->errorText(), text("update_failed"));
    EXPECT_NE(dialog()->nowButton(), nullptr);
    EXPECT_NE(dialog()->laterButton(), nullptr);
    EXPECT_EQ(analytics.eventLines().back(), "update_failed to=0.0.41 reason=network");
}

TEST_F(DialogTest, LaterPostponesForTheRunUnlessMandatoryOrNewer) {
    offer = UpdateInfo{"0.0.40", "https://x/a.zip", false};
    auto first = maybeShowWinUpdate(window.get());
    ASSERT_TRUE(open());
    EXPECT_EQ(static_cast<QPushButton*>(dialog()->laterButton())->text(), text("update_later"));
    static_cast<QPushButton*>(dialog()->laterButton())->click();
    EXPECT_TRUE(done(first));
    test::settle();
    EXPECT_FALSE(open());

    auto second = maybeShowWinUpdate(window.get());
    EXPECT_EQ(checks, 2);
    EXPECT_FALSE(open());

    offer = UpdateInfo{"0.0.41", "https://x/b.zip", false};
    auto third = maybeShowWinUpdate(window.get());
    ASSERT_TRUE(open());
    EXPECT_EQ(dialog()->info().version, "0.0.41");
    // A check while it is open does nothing, not even the manifest request.
    auto overlapping = maybeShowWinUpdate(window.get());
    EXPECT_EQ(checks, 3);
    EXPECT_EQ(window->findChildren<detail::WinUpdateDialog*>().size(), 1u);
    EXPECT_THAT(analytics.eventLines(),
                ElementsAre("update_prompt to=0.0.40", "update_later to=0.0.40", "update_prompt to=0.0.41"));
}

TEST_F(DialogTest, NothingShowsForAViewOffScreen) {
    offer = UpdateInfo{"0.0.40", "https://x/a.zip", true};
    window->hide();
    auto hidden = maybeShowWinUpdate(window.get());
    EXPECT_TRUE(done(hidden));
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_TRUE(analytics.events().empty());
}

TEST(AppUpdater, NothingIsOfferedUntilAnUpdaterIsInstalled) {
    setUpdateService({});
    sim::RecordingAnalytics analytics;
    QWidget window;
    window.show();
    auto shown = maybeShowWinUpdate(&window);
    EXPECT_TRUE(shown.isReady());
    EXPECT_EQ(window.findChild<detail::WinUpdateDialog*>(), nullptr);
    EXPECT_TRUE(analytics.events().empty());
}

TEST(AppUpdater, DepsAreThisProgramAsItIsWhenTheyAreMade) {
    sim::FakeProcessRunner runner;
    const std::string version = gAppVersion;
    gAppVersion = "0.0.41";  // set by the start-up after the entry installed the updater
    int exitedWith = -1;
    const UpdaterDeps d = appUpdaterDeps(runner, [&](int code) { exitedWith = code; });
    gAppVersion = version;
    EXPECT_EQ(d.currentVersion, "0.0.41");
    EXPECT_EQ(d.webHost, Deployment::current().webHost);
    EXPECT_EQ(d.publicKey, Deployment::current().updatePublicKey);
    // Staged beside the program, never in TEMP.
    EXPECT_EQ(d.workRoot, QCoreApplication::applicationDirPath().toStdString());
    EXPECT_EQ(d.executable, QCoreApplication::applicationFilePath().toStdString());
    EXPECT_EQ(d.processId, QCoreApplication::applicationPid());
    EXPECT_EQ(d.runner, &runner);
    EXPECT_NE(d.http, nullptr);
    EXPECT_TRUE(d.flushTelemetry);
    d.exitProcess(0);
    EXPECT_EQ(exitedWith, 0);
}

TEST(AppUpdater, CanUpdateOnlyWithAUsableKey) {
    const Deployment saved = Deployment::current();
    Deployment d = saved;
    const std::pair<const char*, bool> cases[] = {
        {"11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=", true}, {"", false}, {"not a key", false}};
    for (const auto& [key, can] : cases) {
        d.updatePublicKey = key;
        Deployment::setCurrent(d);
        EXPECT_EQ(appCanUpdate(), can) << key;
    }
    Deployment::setCurrent(saved);
}
