// The update prompt's run-long marks: one dialog at a time even when checks
// overlap, a postponed version stays quiet unless mandatory or superseded, and
// the dialog's rules.
#include "base/async/Deferred.h"
#include "app/core/desktop/UpdatePrompt.h"

#include <gtest/gtest.h>
#include <gmock/gmock.h>

using namespace qx;
using ::testing::ElementsAre;

namespace {

// Both the answers to checks and the closing of dialogs hang on Deferreds held here, so a test
// decides the exact moment of each. The tests read results straight after resolve() with no event
// loop between, so they count on a Task running at once and on resolve() resuming its waiter
// before it returns.
struct Rig {
    UpdatePrompt prompt;
    std::optional<UpdateInfo> offer;
    std::vector<Deferred<std::optional<UpdateInfo>>> heldChecks;  // checks answered by the test
    bool holdChecks = false;
    bool onScreen = true;
    std::vector<std::string> shown, events;
    std::vector<Deferred<void>> open;  // each shown dialog, closed by the test

    // The Deferred is taken by value, so the coroutine keeps its own copy and growth of heldChecks
    // cannot leave it with a dangling reference. Copies share one state: resolving the element in
    // the vector finishes the task.
    static Task<std::optional<UpdateInfo>> answerOf(Deferred<std::optional<UpdateInfo>> d) {
        auto v = co_await d;
        co_return v;
    }
    static Task<void> dialogOf(Deferred<void> d) { co_await d; }

    Task<void> maybe() {
        return prompt.maybeShow(
            [this]() {
                // Without holding, the check is answered beforehand with the offer as it stands
                // now, so maybe() gets as far as the dialog before it returns.
                if (!holdChecks) {
                    Deferred<std::optional<UpdateInfo>> now;
                    now.resolve(offer);
                    return answerOf(now);
                }
                heldChecks.emplace_back();
                return answerOf(heldChecks.back());
            },
            [this] { return onScreen; },
            [this](UpdateInfo i) {
                shown.push_back(i.version);
                open.emplace_back();
                return dialogOf(open.back());
            },
            [this](const std::string& name, const std::string& to) { events.push_back(name + " " + to); });
    }
    // Closes the newest dialog. At least one must have been shown, since back() on an empty vector
    // is undefined.
    void closeDialog() { open.back().resolve(); }
};

}  // namespace

TEST(UpdatePrompt, PostponedVersionIsNotOfferedAgainUnlessMandatoryOrNewer) {
    Rig rig;
    rig.offer = UpdateInfo{"0.0.40", "https://x/a.zip", false};
    auto first = rig.maybe();
    EXPECT_THAT(rig.shown, ElementsAre("0.0.40"));
    EXPECT_TRUE(rig.prompt.showing());
    // The postponement is noted while the dialog is still open, then the dialog closes, the same
    // order as a press of the button.
    rig.prompt.postpone("0.0.40");  // the later button
    rig.closeDialog();
    EXPECT_FALSE(rig.prompt.showing());

    auto second = rig.maybe();
    EXPECT_EQ(rig.shown.size(), 1u);

    // Same version number as the postponed one, so the mandatory flag alone brings the dialog
    // back.
    rig.offer = UpdateInfo{"0.0.40", "https://x/a.zip", true};
    auto mandatory = rig.maybe();
    EXPECT_EQ(rig.shown.size(), 2u);
    rig.closeDialog();

    rig.offer = UpdateInfo{"0.0.41", "https://x/b.zip", false};
    auto newer = rig.maybe();
    EXPECT_THAT(rig.shown, ElementsAre("0.0.40", "0.0.40", "0.0.41"));
    EXPECT_THAT(rig.events, ElementsAre("update_prompt 0.0.40", "update_prompt 0.0.40", "update_prompt 0.0.41"));
    rig.closeDialog();
}

TEST(UpdatePrompt, ClosedWithoutLaterIsOfferedAgain) {
    Rig rig;
    rig.offer = UpdateInfo{"0.0.40", "https://x/a.zip", false};
    auto first = rig.maybe();
    rig.closeDialog();  // a tap outside or back: nothing postponed
    auto again = rig.maybe();
    EXPECT_EQ(rig.shown.size(), 2u);
    rig.closeDialog();
}

TEST(UpdatePrompt, OverlappingChecksOpenOneDialog) {
    Rig rig;
    rig.offer = UpdateInfo{"0.0.40", "https://x/a.zip", false};
    rig.holdChecks = true;
    auto a = rig.maybe();
    auto b = rig.maybe();
    ASSERT_EQ(rig.heldChecks.size(), 2u);  // both passed the first test while nothing showed
    // The first answer opens the dialog. The second arrives while it is open and must be dropped,
    // which takes another look at the showing state after the check has come back.
    rig.heldChecks[0].resolve(rig.offer);
    rig.heldChecks[1].resolve(rig.offer);
    EXPECT_EQ(rig.shown.size(), 1u);
    rig.closeDialog();
    auto c = rig.maybe();  // while none shows, a new check may open one again
    // holdChecks is still on, so the third maybe() added a third Deferred at index 2.
    rig.heldChecks[2].resolve(rig.offer);
    EXPECT_EQ(rig.shown.size(), 2u);
    rig.closeDialog();
}

TEST(UpdatePrompt, NothingWhenNoOfferOrTheViewLeft) {
    Rig rig;
    auto none = rig.maybe();
    rig.offer = UpdateInfo{"0.0.40", "https://x/a.zip", false};
    // There is an offer this time, but the view is gone by the time the answer is in, so neither a
    // dialog nor an event may follow.
    rig.onScreen = false;
    auto gone = rig.maybe();
    EXPECT_TRUE(rig.shown.empty());
    EXPECT_TRUE(rig.events.empty());
}

TEST(UpdateDialogRules, ButtonsClosingAndProgress) {
    EXPECT_THAT(updateDialogButtons({false, false, 0}), ElementsAre("update_later", "update_now"));
    EXPECT_THAT(updateDialogButtons({true, false, 0}), ElementsAre("update_now"));  // mandatory: no later
    EXPECT_TRUE(updateDialogButtons({false, true, 0.3}).empty());                 // downloading: none
    EXPECT_TRUE(updateDialogClosable({false, false, 0}));
    EXPECT_FALSE(updateDialogClosable({true, false, 0}));
    EXPECT_FALSE(updateDialogClosable({false, true, 0}));  // nothing closes while downloading
    EXPECT_EQ(updateProgressLine("Downloading", 0), "Downloading 0%");
    EXPECT_EQ(updateProgressLine("Downloading", 0.424), "Downloading 42%");
    // A fraction above 1 is capped, so 1.7 reads 100% and not 170%.
    EXPECT_EQ(updateProgressLine("Downloading", 1.7), "Downloading 100%");
}
