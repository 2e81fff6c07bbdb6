// The account screen and its pages offscreen over a fake binding: what they
// show for the state's values, the deletion dialogs, device removal, the save
// rules of game mode and per-app routing, the choice pages, right to left, and
// every text following a language change at once.
#include "app/core/api/ApiException.h"
#include "base/async/Deferred.h"
#include "app/core/state/AppStateNotifier.h"
#include "app/core/i18n/Translate.h"
#include "app/design/Accessible.h"
#include "app/core/tv/FocusRing.h"
#include "app/core/tv/FirstControl.h"
#include "app/design/ConfirmDialog.h"
#include "app/design/Navigator.h"
#include "app/design/QXButton.h"
#include "app/design/QXField.h"
#include "app/design/QXSwitch.h"
#include "app/design/ModalOverlay.h"
#include "app/design/QXToast.h"
#include "app/design/Tappable.h"
#include "app/design/Texts.h"
#include "app/features/account/AccountParts.h"
#include "app/features/account/AccountScreen.h"
#include "app/features/account/AddEmailScreen.h"
#include "app/features/account/DevicesScreen.h"
#include "app/features/account/GameModeScreen.h"
#include "app/features/account/LanguageScreen.h"
#include "app/features/account/PerAppScreen.h"
#include "app/features/account/ProtocolScreen.h"
#include "app/features/account/TenureBadge.h"
#include "DesignTestSupport.h"
#include "RingsShown.h"
#include "LangGuard.h"
#include "ShownTexts.h"

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace qx {
namespace {

using test::click;
using test::settle;

// Looks the key up in English whatever the current language is, so an expected text stays fixed
// while a test switches languages. The std::string temporary lives to the end of the full
// expression, long enough for fromUtf8 to read its buffer.
QString en(const char* key) { return QString::fromUtf8(std::string(trIn(key, kEnglishIndex)).c_str()); }

// Builds a device with the same type and system each time, so a test changes just the field it is
// about. Fields not set here, such as any last activity, keep their defaults.
DeviceInfo dev(std::string id, std::string name, bool current = false) {
    DeviceInfo d;
    d.id = std::move(id);
    d.deviceName = std::move(name);
    d.deviceType = "desktop";
    d.os = "Windows 11";
    d.isCurrent = current;
    return d;
}

// A binding whose calls record what they get and answer as told.
struct FakeState {
    // The state that binding().read copies out on each call. A test edits it directly, then calls
    // changed() so that screens already open read it again; a page opened later reads the new
    // values by itself.
    AccountInputs in;
    std::vector<DeviceInfo> devices{dev("d1", "This PC", true), dev("d2", "Old laptop"), dev("d3", "Phone")};
    // A null pointer means success. A test sets one to make the matching call fail and puts it
    // back to null to let the next attempt through.
    std::exception_ptr devicesError, deleteDeviceError, deleteAccountError, saveError;
    // While this holds a Deferred, save() waits on it after recording the call, which lets a test
    // look at the page in the middle of a save. Empty means that saves go straight through.
    std::optional<Deferred<void>> holdSave;
    int deviceReads = 0, logouts = 0, accountDeletes = 0, deleteEvents = 0;
    std::vector<std::string> deletedDevices, protocols, langs, copied;
    std::vector<std::pair<bool, std::set<std::string>>> gameSaves, perAppSaves;
    GameProfiles games;
    std::vector<WinApp> apps{{"chrome.exe", "C:\\Apps\\chrome.exe"}, {"Discord.exe", "C:\\Apps\\Discord.exe"}};

    // The fake's coroutines are static and take the fake as a parameter: parameters are copied
    // into the coroutine's frame, so nothing depends on the lambda in binding() that started them.
    // The fake itself must outlive the task.
    static Task<std::vector<DeviceInfo>> list(FakeState* f) {
        // Counted before the error check, so a failed read counts too: with devicesError set, the
        // first read still brings deviceReads to 1.
        ++f->deviceReads;
        if (f->devicesError) std::rethrow_exception(f->devicesError);
        std::vector<DeviceInfo> copy = f->devices;  // co_return of a member would move it out
        co_return copy;
    }
    // Records the id even when it then fails, and leaves the devices list as it was. A later read
    // would still return the removed device, so a count that drops from 3 to 2 can come from the
    // page's own list alone.
    static Task<void> remove(FakeState* f, std::string id) {
        f->deletedDevices.push_back(id);
        if (f->deleteDeviceError) std::rethrow_exception(f->deleteDeviceError);
        co_return;
    }
    static Task<void> deleteAccount(FakeState* f) {
        ++f->accountDeletes;
        if (f->deleteAccountError) std::rethrow_exception(f->deleteAccountError);
        co_return;
    }
    // Switches the program's global language as well as recording the code, but leaves in.lang
    // alone; the test sets that itself and notifies, as two separate steps.
    static Task<void> setLang(FakeState* f, std::string code) {
        f->langs.push_back(code);
        // The automatic choice is taken as English here, so the outcome does not depend on the
        // language of the machine running the test.
        setGLang(code == "auto" ? "en" : code);
        co_return;
    }
    // Stands for both routing modes: game picks which list records the call. Each entry holds the
    // switch and the chosen ids as the page passed them, which is how the tests see what was
    // filtered out before saving.
    static Task<void> save(FakeState* f, bool game, bool on, std::set<std::string> ids) {
        (game ? f->gameSaves : f->perAppSaves).emplace_back(on, ids);
        if (f->holdSave) co_await f->holdSave->task();
        // Read after the wait, not before it, so a test can start a save, look at the page, and
        // decide only then that the save fails.
        if (f->saveError) std::rethrow_exception(f->saveError);
    }
    static Task<GameProfiles> catalog(FakeState* f) {
        GameProfiles copy = f->games;
        co_return copy;
    }
    static Task<std::vector<WinApp>> running(FakeState* f) {
        std::vector<WinApp> copy = f->apps;
        co_return copy;
    }
    // A finished answer for calls whose effect is already done by the time the task is made.
    static Task<void> done() { co_return; }

    AppStateNotifier notifier{nullptr};
    // Notifies the screens and then settles, so a test can check the widgets on its next line
    // without waiting itself.
    void changed() {
        emit notifier.changed();
        test::settle();
    }

    // Each function captures the fake by pointer, so the fake must outlive every screen built from
    // the binding. The caller gets its own copy and may replace single functions in it, as the
    // e-mail and slow removal tests do, without touching the fake.
    AccountBinding binding() {
        AccountBinding b;
        b.read = [this] { return in; };
        b.notifier = &notifier;
        b.onLogout = [this] { ++logouts; };
        // Changes the state without notifying. A test therefore sees the call's effect in the fake
        // first, and the switch on the screen after its own changed().
        b.setAdBlock = [this](bool on) {
            in.adBlock = on;
            return done();
        };
        b.setKillSwitch = [this](bool on) {
            in.killSwitch = on;
            return done();
        };
        // Only records the value; in.proto stays as it was. A test that wants the new protocol to
        // hold must set in.proto itself.
        b.setProtocol = [this](std::string p) {
            protocols.push_back(p);
            return done();
        };
        b.setLang = [this](std::string code) { return setLang(this, code); };
        b.getDevices = [this] { return list(this); };
        b.deleteDevice = [this](std::string id) { return remove(this, id); };
        b.deleteAccount = [this] { return deleteAccount(this); };
        b.logAccountDelete = [this] { ++deleteEvents; };
        b.loadGames = [this] { return catalog(this); };
        b.setGameMode = [this](bool on, std::set<std::string> ids) { return save(this, true, on, ids); };
        b.listApps = [this] { return running(this); };
        b.setPerApp = [this](bool on, std::set<std::string> names) { return save(this, false, on, names); };
        b.copyText = [this](std::string t) { copied.push_back(t); };
        b.appVersion = "2.4.1";
        return b;
    }
};

// Each test gets a fresh phone-sized window holding one Navigator. Tests either start from
// account() and tap their way to a page, or push a page straight onto nav, then read widgets, the
// fake's records, and the dialog or toast found through the window.
class AccountScreens : public ::testing::Test {
protected:
    void SetUp() override {
        window.resize(420, 820);
        auto* lay = new QVBoxLayout(&window);
        lay->setContentsMargins(0, 0, 0, 0);
        // Adding it to the window's layout makes the window its parent, so nav is a plain pointer
        // that the fixture does not delete.
        nav = new Navigator;
        lay->addWidget(nav);
        window.show();
        // A signed-in user with an e-mail address and the public id P7, the values tests get
        // unless they replace them before building a screen.
        fake.in.user = UserModel{"u1", "me@x.io", "P7", std::nullopt};
    }
    // Lets pending work run while the fake, the clock and the window still exist.
    void TearDown() override { settle(); }

    // Makes a new account screen the navigator's root. Values a test puts into fake.in beforehand
    // are shown from the start; later ones need changed().
    AccountScreen* account() {
        auto* s = new AccountScreen(fake.binding());
        nav->setRoot(s, RouteInfo{"home"});
        settle();
        return s;
    }
    template <typename Page>
    Page* top() {
        // Settles first, since the tap or click before it may still have work queued. The cast
        // gives null when another kind of page is on top, so callers check the result before using
        // it.
        settle();
        return qobject_cast<Page*>(nav->top());
    }
    // Null when no dialog is open. It searches the window's whole tree each time, so after a first
    // answer it finds the dialog that followed, not the one already closed.
    detail::ConfirmDialog* dialog() { return window.findChild<detail::ConfirmDialog*>(); }
    // An empty text stands for no toast, so a comparison with an expected message fails cleanly
    // instead of reading through a null pointer.
    QString toast() {
        auto* body = detail::ToastMessenger::of(&window).current();
        return body ? body->message() : QString();
    }
    // Needs a toast to be showing, as it does not check for one; call it after toast() has given a
    // text.
    QXToastType toastType() { return detail::ToastMessenger::of(&window).current()->type(); }
    void answer(bool yes) {
        // A failed ASSERT leaves this helper but not the test that called it, so the checks after
        // answer() still run.
        ASSERT_NE(dialog(), nullptr);
        dialog()->finish(yes);
        settle();
    }

    // Order matters from here down: members are destroyed in reverse, so the window goes first
    // with the screens in it, while the fake their bindings point to, the clock and the language
    // guard are still there.
    LangGuard lang{"en"};
    // Time stands under the test's control: delays such as the language page's closing pass when a
    // test calls advance(), not by waiting.
    sim::ScopedVirtualClock clock;
    FakeState fake;
    QWidget window;
    Navigator* nav = nullptr;
};

TEST_F(AccountScreens, UserCardLinesAndCopyingTheId) {
    // The second field, the e-mail address, is left empty, so the card has to fall back to the
    // public id P7.
    fake.in.user = UserModel{"u1", "", "P7", std::nullopt};
    AccountScreen* s = account();
    EXPECT_EQ(s->mainLine(), "ID: P7");  // the public id both as the main line and in the ID row
    EXPECT_TRUE(s->idRowShown());
    EXPECT_EQ(s->idRowText(), "ID: P7");
    EXPECT_TRUE(s->addEmailButton()->isHidden());
    s->copyId();
    EXPECT_EQ(fake.copied, (std::vector<std::string>{"P7"}));  // without "ID: "
    EXPECT_EQ(toast(), en("id_copied"));

    // The guest flag alone changes the card: the main line turns from the id to the guest text,
    // and the button for adding an e-mail appears.
    fake.in.anonymous = true;
    fake.changed();
    EXPECT_EQ(s->mainLine(), en("anon_guest"));
    EXPECT_FALSE(s->addEmailButton()->isHidden());
    click(s->addEmailButton());
    EXPECT_NE(top<AddEmailScreen>(), nullptr);
    EXPECT_EQ(nav->topRoute()->name, "AddEmailScreen");

    nav->pop();
    fake.in.user = UserModel{"u1", "linked@x.io", "P7", std::nullopt};
    fake.in.anonymous = false;  // linking cleared it
    fake.changed();
    EXPECT_EQ(s->mainLine(), "linked@x.io");
    EXPECT_TRUE(s->addEmailButton()->isHidden());
}

TEST_F(AccountScreens, BadgesFollowTheTenure) {
    fake.in.tenureYears = 0.5;
    // Half a year gives \" 2/7 \" in the headline. The spaces are part of the check, so that a
    // count such as 12/7 would not match.
    AccountScreen* s = account();
    EXPECT_EQ(s->badgesCard()->headline(), QString::fromStdString(badgesHeadline(0.5)));
    EXPECT_TRUE(s->badgesCard()->headline().contains(" 2/7 "));
    // tenureYears is still 0.5 here, so the drop from 2/7 to 1/7 comes from the missing user
    // alone. The first badge counts as earned even at a tenure of 0.
    fake.in.user.reset();  // no user: a tenure of 0
    fake.changed();
    EXPECT_TRUE(s->badgesCard()->headline().contains(" 1/7 "));

    // Badges are numbered from 0, so 6 is the last of the seven and not yet earned: its dialog
    // shows the lock and the encouraging text. Badge 0 below is the earned case.
    s->badgesCard()->show(6);
    auto* d = window.findChild<detail::BadgeDialog*>();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->statusText(), QStringLiteral("\U0001F512 ") + en("badge_keep_going"));
    test::key(d, Qt::Key_Escape);
    settle();
    EXPECT_EQ(window.findChild<detail::BadgeDialog*>(), nullptr);
    s->badgesCard()->show(0);
    d = window.findChild<detail::BadgeDialog*>();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->statusText(), en("earned_badge"));
}

namespace {

// The account page as one tab of two (the connect tab stands beside it), in a
// window of a given width and direction.
struct TabbedAccount {
    QWidget window;
    QStackedWidget* tabs;
    AccountScreen* account;
    // accountFirst decides whether the account page is visible when the window first shows or
    // stands hidden behind the other tab. The difference matters because a hidden page of a
    // QStackedWidget may not be laid out until it becomes current.
    TabbedAccount(FakeState& fake, int width, bool rtl, bool accountFirst) {
        // Set before any child is built, so the page has its direction from its first layout.
        // Changing it later is a case of its own in the test below.
        window.setLayoutDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
        window.resize(width, 820);
        auto* lay = new QVBoxLayout(&window);
        lay->setContentsMargins(0, 0, 0, 0);
        tabs = new QStackedWidget;
        lay->addWidget(tabs);
        tabs->addWidget(new QWidget);  // the connect tab
        account = new AccountScreen(fake.binding());
        tabs->addWidget(account);
        tabs->setCurrentIndex(accountFirst ? 1 : 0);
        window.show();
        settle();
    }
    void tab(bool accountTab) {
        tabs->setCurrentIndex(accountTab ? 1 : 0);
        settle();
    }
    void resize(int width) {
        window.resize(width, 820);
        settle();
    }
};

// Every chip inside the card, in reading order, and the card as tall as one
// built at this width and direction.
void expectCompactCard(FakeState& fake, TabbedAccount& t) {
    // Checks the card in two ways: chip by chip for position and order, then against a card that
    // has had no resizes, tab changes or turns.
    detail::BadgesCard* card = t.account->badgesCard();
    const bool rtl = t.window.layoutDirection() == Qt::RightToLeft;
    for (int i = 0; i < 7; ++i) {
        QWidget* chip = card->chip(i);
        // A chip's own position is relative to its parent, which need not be the card, so it is
        // mapped into the card's coordinates before the containment check.
        const QRect r(chip->mapTo(card, QPoint(0, 0)), chip->size());
        EXPECT_TRUE(card->rect().contains(r)) << "chip " << i;
        if (i > 0) {
            QWidget* before = card->chip(i - 1);
            const QPoint a = before->mapTo(card, QPoint(0, 0)), b = chip->mapTo(card, QPoint(0, 0));
            // Equal y means the same row, where the next chip must lie further right, or further
            // left in a right-to-left window. A different y means the chip wrapped, and then it
            // must be lower than the one before.
            if (a.y() == b.y()) EXPECT_EQ(rtl ? b.x() < a.x() : b.x() > a.x(), true) << "chip " << i;
            else EXPECT_GT(b.y(), a.y()) << "chip " << i;
        }
    }
    // The yardstick: a second window of the same width and direction, with the account page
    // visible from its first show. A card that kept the wrapping of an earlier width differs from
    // it in height or in where the last chip stands.
    TabbedAccount fresh(fake, t.window.width(), rtl, true);
    EXPECT_EQ(card->height(), fresh.account->badgesCard()->height());
    EXPECT_EQ(card->chip(6)->mapTo(card, QPoint(0, 0)), fresh.account->badgesCard()->chip(6)->mapTo(fresh.account->badgesCard(), QPoint(0, 0)));
}

}  // namespace

// The badges wrap against the card's own width after any order of resizes,
// tab changes, first show and direction change.
TEST_F(AccountScreens, TheBadgesStayInsideTheirCardAtEveryWidth) {
    // The two ends the window moves between. Each case below reaches its final width by a
    // different route, and the result must be the same as if the window had started there.
    constexpr int kNarrow = 360, kWide = 900;
    for (const bool rtl : {false, true}) {
        SCOPED_TRACE(rtl ? "right to left" : "left to right");
        {
            SCOPED_TRACE("enlarged on the connect tab, then the account tab");
            TabbedAccount t(fake, kNarrow, rtl, false);
            // The account page is hidden during this resize, so its card must take up the new
            // width when its tab is opened.
            t.resize(kWide);
            t.tab(true);
            expectCompactCard(fake, t);
        }
        {
            SCOPED_TRACE("narrowed on the account tab");
            TabbedAccount t(fake, kWide, rtl, true);
            // Down to 360 and then back up to 900 on a visible page: the chips must wrap into more
            // rows when needed and also give those rows back, or the card would stay too tall.
            t.resize(kNarrow);
            expectCompactCard(fake, t);
            t.resize(kWide);
            expectCompactCard(fake, t);
        }
        {
            SCOPED_TRACE("narrowed on the connect tab, then the account tab");
            TabbedAccount t(fake, kWide, rtl, true);
            t.tab(false);
            t.resize(kNarrow);
            t.tab(true);
            expectCompactCard(fake, t);
        }
        {
            SCOPED_TRACE("first shown in this direction, then the other");
            TabbedAccount t(fake, 420, rtl, true);
            expectCompactCard(fake, t);
            // Turned around while the page is showing. expectCompactCard() reads the direction
            // from the window, so the order it demands turns around too.
            t.window.setLayoutDirection(rtl ? Qt::LeftToRight : Qt::RightToLeft);
            settle();
            expectCompactCard(fake, t);
        }
    }
}

TEST_F(AccountScreens, SettingsRowsNotesAndSwitches) {
    // adblockEnabled decides whether the row exists at all, while adBlock, used further down, is
    // the position of its switch.
    fake.in.adblockEnabled = false;
    fake.in.gameMode = true;
    fake.in.proto = "quorguard";
    fake.in.lang = "de";
    AccountScreen* s = account();
    EXPECT_TRUE(s->adBlockRow()->isHidden());
    EXPECT_FALSE(s->adBlockNote()->isHidden());  // the note shows without the row
    EXPECT_FALSE(s->protocolNote()->isHidden());
    EXPECT_EQ(s->killSwitchRow()->subtitle(), en("game_ks_off"));
    EXPECT_EQ(s->protocolRow()->subtitle(), en("proto_current") + "QuorGuard");
    EXPECT_EQ(s->versionRow()->trailingText(), "v2.4.1");

    fake.in.adblockEnabled = true;
    fake.in.gameMode = false;
    // A protocol name the screen does not know is shown as the automatic choice, not as the raw
    // value.
    fake.in.proto = "something-new";
    fake.changed();
    EXPECT_FALSE(s->adBlockRow()->isHidden());
    EXPECT_TRUE(s->adBlockNote()->isHidden());
    EXPECT_TRUE(s->protocolNote()->isHidden());
    EXPECT_EQ(s->killSwitchRow()->subtitle(), en("ks_note"));
    EXPECT_EQ(s->protocolRow()->subtitle(), en("proto_current") + en("proto_auto"));
    // A row that opens a page ends with a chevron; a switch row with its switch.
    EXPECT_TRUE(s->gameRow()->chevronShown());
    EXPECT_TRUE(s->languageRow()->chevronShown());
    EXPECT_FALSE(s->adBlockRow()->chevronShown());
    EXPECT_FALSE(s->killSwitchRow()->chevronShown());

    // The switches and their rows call the state; the rows follow its next notification.
    s->killSwitchToggle()->toggle();
    settle();
    EXPECT_TRUE(fake.in.killSwitch);
    // The call has already changed the fake; this notification is what brings the new value to the
    // switch on the screen.
    fake.changed();
    EXPECT_TRUE(s->killSwitchToggle()->isChecked());
    // Tapping the row does the same as its switch and starts from the value last notified: the
    // switch is on after changed(), so the tap asks for off.
    s->killSwitchRow()->tap();
    settle();
    EXPECT_FALSE(fake.in.killSwitch);
    s->adBlockRow()->tap();
    settle();
    EXPECT_TRUE(fake.in.adBlock);
    // The row already does the switch's work, so the switch takes no focus and the pair is one Tab
    // stop instead of two.
    EXPECT_EQ(s->adBlockSwitch()->focusPolicy(), Qt::NoFocus);
}

TEST_F(AccountScreens, DevicesRowCountsAndRereadsAfterThePage) {
    // Set before account() builds the screen, because the row's first read starts with it.
    fake.devicesError = std::make_exception_ptr(std::runtime_error("offline"));
    fake.in.maxDevices = 5;
    AccountScreen* s = account();
    EXPECT_EQ(fake.deviceReads, 1);
    EXPECT_EQ(s->devicesTile()->row()->trailingText(), QStringLiteral("\u2026/5"));  // a failed read keeps "…"
    fake.devicesError = nullptr;

    s->devicesTile()->row()->tap();
    auto* page = top<DevicesScreen>();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(nav->topRoute()->name, "DevicesScreen");
    EXPECT_EQ(page->maxDevices(), 5);
    // The reads add up: 1 by the row at the start, 2 by the page when it opens, 3 by the row again
    // once the page is popped. The last one succeeds, which turns the row from the placeholder to
    // 3/5.
    EXPECT_EQ(fake.deviceReads, 2);
    nav->pop();
    settle();
    EXPECT_EQ(fake.deviceReads, 3);
    EXPECT_EQ(s->devicesTile()->row()->trailingText(), "3/5");
}

TEST_F(AccountScreens, DeletionAsksTwiceAndSignsOutOnlyAfterTheBackendAccepted) {
    AccountScreen* s = account();
    // This first round goes through the visible link; the later rounds call confirmDelete()
    // directly, since they are about what follows the dialogs.
    click(s->deleteLink());
    settle();
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialog()->spec().title, en("del_confirm_title"));
    EXPECT_EQ(dialog()->spec().yesLabel, en("del_continue"));
    EXPECT_EQ(dialog()->spec().noLabel, en("qr_cancel"));
    // The first yes deletes nothing; it opens the second question, which has its own title and
    // button.
    answer(true);
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialog()->spec().title, en("del_confirm2_title"));
    EXPECT_EQ(dialog()->spec().yesLabel, en("del_yes"));
    answer(false);  // the second no: nothing deleted
    EXPECT_EQ(fake.accountDeletes, 0);
    EXPECT_EQ(dialog(), nullptr);

    // A failed deletion: the error, still signed in.
    fake.deleteAccountError = std::make_exception_ptr(ApiException("busy", 503, "", true));
    s->confirmDelete();
    settle();
    answer(true);
    answer(true);
    // The fake counts the call before it throws, so 1 here means the request was made and refused.
    // No sign-out and no deletion event may follow a refusal.
    EXPECT_EQ(fake.accountDeletes, 1);
    EXPECT_EQ(fake.logouts, 0);
    EXPECT_EQ(fake.deleteEvents, 0);
    // Only the beginning is compared, because the rest is the error's own wording.
    EXPECT_TRUE(toast().startsWith(en("delete_error") + ": "));
    EXPECT_EQ(toastType(), QXToastType::error);

    fake.deleteAccountError = nullptr;
    s->confirmDelete();
    settle();
    answer(true);
    answer(true);
    // The counts run on from the failed round: two requests in all, but one event and one
    // sign-out, both from the accepted request.
    EXPECT_EQ(fake.accountDeletes, 2);
    EXPECT_EQ(fake.deleteEvents, 1);
    EXPECT_EQ(fake.logouts, 1);
    EXPECT_EQ(toast(), en("del_done"));
}

TEST_F(AccountScreens, DeletionStopsWhenTheScreenWentAwayDuringADialog) {
    AccountScreen* s = account();
    s->confirmDelete();
    settle();
    answer(true);
    ASSERT_NE(dialog(), nullptr);
    // Replacing the root takes the account screen away while its second dialog is still waiting
    // for an answer. The pointer s must not be used after this.
    nav->setRoot(new QWidget);  // the login screen replaced the home shell meanwhile
    settle();
    // The dialog may have gone with its screen or may still be open. Both are accepted; if it is
    // open, even a yes must not delete the account.
    if (dialog()) answer(true);
    EXPECT_EQ(fake.accountDeletes, 0);
    EXPECT_EQ(fake.logouts, 0);
}

TEST_F(AccountScreens, DevicesPageListsAndRemovesOne) {
    // With the system name blank, the row's second line has to fall back to the device type.
    fake.devices[2].os = "";
    fake.devices[2].deviceType = "mobile";
    auto* page = new DevicesScreen(fake.binding(), 10);
    nav->push(page, RouteInfo{"DevicesScreen"});
    settle();
    ASSERT_FALSE(page->loading());
    EXPECT_EQ(page->countText(), "3/10");
    // There is a null button where a device cannot be removed, so the indexes of the delete
    // buttons still match the rows.
    EXPECT_EQ(page->deleteButton(0), nullptr);  // the device in use
    ASSERT_NE(page->deleteButton(1), nullptr);
    EXPECT_EQ(page->rowSecondLine(2), "mobile \u00B7 " + en("dev_app"));  // no system name, no last activity

    click(page->deleteButton(1));
    settle();
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialog()->spec().body, QString::fromStdString(trWith("delete_device_body", "{name}", "Old laptop")));
    answer(false);
    EXPECT_TRUE(fake.deletedDevices.empty());

    fake.deleteDeviceError = std::make_exception_ptr(ApiException("nope", 400, "E1", true));
    // Same path as the button's click, for the row at index 1. The refused request leaves d2
    // there, so the second attempt below can use the same index.
    page->remove(1);
    settle();
    answer(true);
    EXPECT_EQ(fake.deletedDevices, (std::vector<std::string>{"d2"}));
    // The expected text is made from an equal exception, so the test follows whatever toString()
    // writes and checks just that the toast carries it.
    EXPECT_EQ(toast(), en("delete_error") + ": " + QString::fromStdString(ApiException("nope", 400, "E1", true).toString()));
    EXPECT_EQ(page->countText(), "3/10");  // unchanged

    fake.deleteDeviceError = nullptr;
    const int reads = fake.deviceReads;
    page->remove(1);
    settle();
    answer(true);
    EXPECT_EQ(page->countText(), "2/10");  // dropped without a new read
    // An unchanged read count, with the fake's own list still holding three devices, shows that
    // the page took the row out itself.
    EXPECT_EQ(fake.deviceReads, reads);
    EXPECT_FALSE(page->deleting());
}

// A device removed from the keyboard: its button pressed, the dialog answered by
// Enter; the keyboard lands on the neighbour's button (the next device's, which
// took its place), not at the top of the page.
TEST_F(AccountScreens, ADeviceRemovedByKeyboardLeavesTheFocusOnItsNeighbour) {
    // A fourth device puts two rows after the removed one. The list goes from d1, d2, d3, d4 to
    // d1, d3, d4, so index 1 now means d3, the Phone.
    fake.devices.push_back(dev("d4", "Tablet"));
    auto* page = new DevicesScreen(fake.binding(), 10);
    nav->push(page, RouteInfo{"DevicesScreen"});
    // Qt reports a focus widget only for the active window, and the key presses below go to
    // whatever holds the focus.
    test::showActive(&window);
    settle();
    ASSERT_NE(page->deleteButton(1), nullptr);
    page->deleteButton(1)->setFocus(Qt::TabFocusReason);
    test::press(&window, Qt::Key_Space);
    settle();
    ASSERT_NE(dialog(), nullptr);
    test::press(&window, Qt::Key_Return);  // the focused button: remove
    settle();
    EXPECT_EQ(fake.deletedDevices, (std::vector<std::string>{"d2"}));
    EXPECT_EQ(page->countText(), "3/10");
    ASSERT_NE(page->deleteButton(1), nullptr);
    EXPECT_EQ(QApplication::focusWidget(), page->deleteButton(1)) << "the Phone's button, now second";
}

TEST_F(AccountScreens, DevicesPageWhileRemovingAndAfterAFailedRead) {
    Deferred<void> hold;
    AccountBinding b = fake.binding();
    // The lambda holds a copy of the Deferred, and resolving the original below completes the task
    // made from that copy, so copies share one outcome. The fake's own remove() is not involved
    // here.
    b.deleteDevice = [hold](std::string) { return hold.task(); };
    auto* page = new DevicesScreen(b, 10);
    nav->push(page);
    settle();
    page->remove(1);
    settle();
    answer(true);
    // While one removal runs, every delete button is disabled, not just the one pressed, so a
    // second removal cannot start. Refreshing stays possible.
    EXPECT_TRUE(page->deleting());
    EXPECT_FALSE(page->deleteButton(1)->isEnabled());
    EXPECT_FALSE(page->deleteButton(2)->isEnabled());
    EXPECT_TRUE(page->refreshButton()->active());
    hold.resolve();
    settle();
    EXPECT_FALSE(page->deleting());

    fake.devicesError = std::make_exception_ptr(std::runtime_error("down"));
    page->reload();
    settle();
    EXPECT_TRUE(page->failed());
    EXPECT_EQ(page->bodyText(), en("load_device_err"));
    // The removal above left two devices on the page, and the failed read does not replace them,
    // although the fake would still list three.
    EXPECT_EQ(page->countText(), "2/10");  // the previous list's length
    fake.devicesError = nullptr;
    // The retry then succeeds with nothing in it, and an empty list must read as no devices, not
    // as an error.
    fake.devices.clear();
    click(page->retryButton());
    settle();
    EXPECT_EQ(page->bodyText(), en("no_devices"));
}

// Two games of different kinds: \"lol\" is known by an address range alone, \"val\" also by a
// program name. That gives the page one game for each of its two headings.
GameProfiles games() {
    GameProfiles c;
    c.version = 3;
    c.games.insert("lol", GameProfile{"lol", "League of Legends", {"5.6.0.0/16"}, {}});
    c.games.insert("val", GameProfile{"val", "Valorant", {"1.2.3.0/24"}, {"VALORANT.exe"}});
    return c;
}

TEST_F(AccountScreens, GameModeSaveRules) {
    fake.games = games();
    fake.in.gameMode = true;
    // A saved choice the catalog lacks must not count: the switch is on, yet the save below is
    // refused as if nothing were chosen, and the stale id is left out of the later save.
    fake.in.gameIds = {"gone"};  // no longer in the catalog
    fake.in.noGameRoute = true;
    auto* page = new GameModeScreen(fake.binding());
    nav->push(page, RouteInfo{"GameModeScreen"});
    settle();
    ASSERT_FALSE(page->loading());
    EXPECT_TRUE(page->enabled());
    EXPECT_FALSE(page->profileError()->isHidden());
    EXPECT_FALSE(page->warning()->isHidden());
    EXPECT_TRUE(page->processWarning()->isHidden());
    EXPECT_EQ(page->listed(), (std::vector<std::string>{"lol", "val"}));
    EXPECT_EQ(page->headings(), (QStringList{en("game_group_ip"), en("game_group_process")}));

    page->save();
    settle();
    EXPECT_EQ(toast(), en("game_need_one"));
    EXPECT_TRUE(fake.gameSaves.empty());

    page->setSelected("val", true);
    // Choosing \"val\" brings the warning up because that game has a program name to match; with
    // nothing chosen from the list it was hidden.
    EXPECT_FALSE(page->processWarning()->isHidden());
    // The search ignores case, as \"LEAGUE\" finds \"League of Legends\", and it filters at once,
    // with no settling in between.
    page->search()->setText("LEAGUE");
    EXPECT_EQ(page->listed(), (std::vector<std::string>{"lol"}));
    page->search()->setText("");

    // Switching off fades the rows to 0.45 but does not lock them, so choices can be made before
    // the mode is turned on. The per-app page behaves differently: its boxes are disabled.
    page->setEnabled(false);
    EXPECT_DOUBLE_EQ(page->rowOpacity("lol"), 0.45);
    page->setSelected("lol", true);  // still usable with the switch off
    page->setEnabled(true);
    EXPECT_DOUBLE_EQ(page->rowOpacity("lol"), 1.0);

    fake.holdSave.emplace();
    page->save();
    page->save();  // ignored while saving
    settle();
    ASSERT_EQ(fake.gameSaves.size(), 1u);
    EXPECT_EQ(fake.gameSaves[0], std::make_pair(true, std::set<std::string>{"lol", "val"}));  // "gone" dropped
    EXPECT_FALSE(page->saveButton()->active());
    // The first save is already waiting inside the fake, which looks at this error after it
    // resumes, so that same save is the one that fails.
    fake.saveError = std::make_exception_ptr(std::runtime_error("reconnect failed"));
    fake.holdSave->resolve();
    settle();
    EXPECT_EQ(toast(), en("err_conn_generic"));
    EXPECT_EQ(top<GameModeScreen>(), page);  // stays open with its choices
    EXPECT_TRUE(page->saveButton()->active());

    // Without this the retry would go through the Deferred of the failed save; with both the hold
    // and the error gone it completes normally.
    fake.holdSave.reset();
    fake.saveError = nullptr;
    page->save();
    settle();
    EXPECT_EQ(toast(), en("game_saved"));
    EXPECT_EQ(nav->depth(), 1);
}

TEST_F(AccountScreens, GameModeOffWithNothingSavesAndRouteLines) {
    fake.games = games();
    GameRouteDecision d;
    // 20.5 is the time over the route and 30.0 the direct one. The page shows whole numbers, so
    // the line expected below reads 21 and 30.
    d.choices.insert("lol", GameChoice{"lol", "eu", 20.5, 30.0, std::nullopt, true});
    fake.in.gameRoute = d;
    auto* page = new GameModeScreen(fake.binding());
    nav->push(page);
    settle();
    EXPECT_TRUE(page->rowLines("lol").contains(
        QString::fromStdString(replaceAll(replaceAll(tr("game_route_via"), "{via}", "21"), "{direct}", "30"))));
    EXPECT_EQ(page->rowLines("val").size(), 2);  // no decision for it: no third line
    page->save();
    settle();
    ASSERT_EQ(fake.gameSaves.size(), 1u);
    // An empty choice is refused only while the mode is on. Switched off, it is a valid save and
    // arrives as false with an empty set.
    EXPECT_EQ(fake.gameSaves[0], std::make_pair(false, std::set<std::string>{}));
}

TEST_F(AccountScreens, PerAppListConflictAndSaveRules) {
    fake.in.gameMode = true;
    fake.in.perAppExes = {"Tool.exe"};  // saved, not running
    auto* page = new PerAppScreen(fake.binding());
    nav->push(page, RouteInfo{"PerAppScreen"});
    settle();
    ASSERT_FALSE(page->loading());
    EXPECT_FALSE(page->conflict()->isHidden());  // with game mode on, whether or not per-app is
    EXPECT_TRUE(page->warning()->isHidden());
    // The list joins the running programs with the saved ones; Tool.exe is in it just because it
    // is saved, and its row says so with the not-running text and a dash in place of a path.
    EXPECT_EQ(page->listed(), (std::vector<std::string>{"chrome.exe", "Discord.exe", "Tool.exe"}));
    EXPECT_EQ(page->rowLines("Tool.exe"), (QStringList{"Tool.exe", en("perapp_not_running"), QStringLiteral("\u2014")}));
    EXPECT_TRUE(page->rowCheck("Tool.exe")->isChecked());

    // Switched off: the check boxes cannot change.
    EXPECT_FALSE(page->rowCheck("chrome.exe")->isEnabled());
    // Toggled from code, since a disabled box gets no clicks. The page's selection must stay the
    // same all the same.
    page->rowCheck("chrome.exe")->toggle();
    EXPECT_TRUE(page->selected().count("chrome.exe") == 0);
    EXPECT_DOUBLE_EQ(page->rowOpacity("chrome.exe"), 0.45);

    page->setEnabled(true);
    EXPECT_FALSE(page->warning()->isHidden());
    EXPECT_TRUE(page->rowCheck("chrome.exe")->isEnabled());
    // Tool.exe loses its tick and Discord.exe gains one. Each call asks the page for the box
    // again, because a change rebuilds the list and an old pointer may be gone.
    page->rowCheck("Tool.exe")->toggle();
    page->rowCheck("Discord.exe")->toggle();
    settle();
    EXPECT_EQ(page->listed(), (std::vector<std::string>{"chrome.exe", "Discord.exe"}));  // unticked, not running: gone

    // A program started meanwhile appears on refresh; switch and choices stay.
    fake.apps.push_back({"obs64.exe", "C:\\OBS\\obs64.exe"});
    page->refresh();
    settle();
    EXPECT_EQ(page->listed().size(), 3u);
    EXPECT_TRUE(page->enabled());
    // The refresh replaces the list of programs, not the choices: obs64.exe appears unticked and
    // Discord.exe keeps its tick, though neither has been saved.
    EXPECT_EQ(page->selected(), (std::set<std::string>{"Discord.exe"}));

    // This takes away the last choice with the switch still on, so the save must be refused and
    // nothing may reach the fake.
    page->rowCheck("Discord.exe")->toggle();
    page->save();
    settle();
    EXPECT_EQ(toast(), en("perapp_need_one"));
    EXPECT_TRUE(fake.perAppSaves.empty());

    // Unlike game mode, which drops ids its catalog lacks, this page saves a name that is not
    // running, since the program may be started later.
    page->setSelected("Ghost.exe", true);  // saved unfiltered, not running included
    page->save();
    settle();
    ASSERT_EQ(fake.perAppSaves.size(), 1u);
    EXPECT_EQ(fake.perAppSaves[0], std::make_pair(true, std::set<std::string>{"Ghost.exe"}));
    EXPECT_EQ(toast(), en("perapp_saved"));
}

// Ticking a program rebuilds the list: the keyboard stays on that program's box;
// unticking a saved one that is not running drops its row, and the keyboard goes
// to the row now in its place.
TEST_F(AccountScreens, PerAppTickingKeepsTheFocusOnTheProgram) {
    // The boxes can be used only with the mode on, so it is on before the page is built.
    fake.in.perApp = true;
    fake.in.perAppExes = {"Tool.exe"};  // saved, not running: listed last while ticked
    fake.apps.push_back({"obs64.exe", "C:\\OBS\\obs64.exe"});
    auto* page = new PerAppScreen(fake.binding());
    nav->push(page, RouteInfo{"PerAppScreen"});
    test::showActive(&window);
    settle();
    ASSERT_TRUE(page->enabled());
    ASSERT_EQ(page->listed(), (std::vector<std::string>{"chrome.exe", "Discord.exe", "obs64.exe", "Tool.exe"}));
    page->rowCheck("Discord.exe")->setFocus(Qt::TabFocusReason);
    test::press(&window, Qt::Key_Space);
    settle();
    EXPECT_EQ(page->selected(), (std::set<std::string>{"Discord.exe", "Tool.exe"}));
    EXPECT_EQ(QApplication::focusWidget(), page->rowCheck("Discord.exe")) << "on the same program, made anew";

    // Tool.exe is the last of four rows, at index 3. Once it is gone the indexes end at 2, so the
    // focus goes to the new last row, obs64.exe.
    page->rowCheck("Tool.exe")->setFocus(Qt::TabFocusReason);
    test::press(&window, Qt::Key_Space);
    settle();
    EXPECT_EQ(page->listed(), (std::vector<std::string>{"chrome.exe", "Discord.exe", "obs64.exe"}));
    EXPECT_EQ(QApplication::focusWidget(), page->rowCheck("obs64.exe")) << "the row that took its place";
}

TEST_F(AccountScreens, PerAppWithoutRunningPrograms) {
    fake.apps.clear();
    auto* page = new PerAppScreen(fake.binding());
    nav->push(page);
    settle();
    EXPECT_EQ(page->emptyText(), en("perapp_none"));
}

TEST_F(AccountScreens, ProtocolPageTicksAndSetsOnlyAChange) {
    fake.in.proto = "quorguard";  // a value the page cannot set
    AccountScreen* s = account();
    s->protocolRow()->tap();
    auto* page = top<ProtocolScreen>();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(nav->topRoute()->name, "ProtocolScreen");
    EXPECT_EQ(page->rowCount(), 3);
    // The state's protocol is none of the three rows, so no row is ticked and -1 is returned. Any
    // of them is then a change.
    EXPECT_EQ(page->tickedRow(), -1);
    page->choose(2);
    settle();
    EXPECT_EQ(fake.protocols, (std::vector<std::string>{"wireguard"}));
    EXPECT_EQ(nav->depth(), 1);

    // Set by hand, as the fake does not apply the choice. No notification is needed, because the
    // page opened next reads the state itself.
    fake.in.proto = "wireguard";
    s->protocolRow()->tap();
    page = top<ProtocolScreen>();
    EXPECT_EQ(page->tickedRow(), 2);
    page->choose(2);  // already ticked: closes without setting
    settle();
    // Still 1 from the first visit: choosing the ticked row closes the page without another call.
    EXPECT_EQ(fake.protocols.size(), 1u);
    EXPECT_EQ(nav->depth(), 1);
}

// Passes null through, so a findChild() that found nothing ends in a failed check and not in a
// query on a null widget.
QAccessibleInterface* readerOf(QWidget* w) { return w ? QAccessible::queryAccessibleInterface(w) : nullptr; }

// The choice that holds on each page, as a reader hears it: the ticked row of the
// protocol and language pages is a checked radio button, the others unchecked.
TEST_F(AccountScreens, TheTickedChoiceIsReadAsChecked) {
    installAccessibility();
    fake.in.proto = "wireguard";
    fake.in.lang = "de";
    AccountScreen* s = account();
    s->protocolRow()->tap();
    auto* proto = top<ProtocolScreen>();
    ASSERT_NE(proto, nullptr);
    std::vector<bool> checked;
    for (int i = 0; i < proto->rowCount(); ++i) {
        // The part a reader meets is the Tappable inside the row, not the row itself.
        QAccessibleInterface* a = readerOf(proto->row(i)->findChild<Tappable*>());
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->role(), QAccessible::RadioButton);
        EXPECT_TRUE(a->state().checkable);
        checked.push_back(a->state().checked);
    }
    EXPECT_EQ(checked, (std::vector<bool>{false, false, true}));
    EXPECT_TRUE(readerOf(proto->row(2)->findChild<Tappable*>())->text(QAccessible::Name).startsWith("WireGuard"));
    nav->pop();
    settle();

    s->languageRow()->tap();
    auto* langs = top<LanguageScreen>();
    ASSERT_NE(langs, nullptr);
    // Collecting the names of all checked rows, not testing one, also catches a second row wrongly
    // read as checked.
    QStringList ticked;
    for (int i = 0; i < langs->rowCount(); ++i)
        if (QAccessibleInterface* a = readerOf(langs->row(i)->findChild<Tappable*>()); a && a->state().checked)
            ticked << a->text(QAccessible::Name);
    EXPECT_EQ(ticked, QStringList{QStringLiteral("Deutsch")});
}

// Both routing pages' master switches are Tab stops of their own, named by the
// page's title, and Space turns the mode on.
TEST_F(AccountScreens, TheRoutingSwitchesAreReachedByTabAndNamedByTheirTitle) {
    installAccessibility();
    fake.games = games();
    for (const bool game : {true, false}) {
        // The two page types share the loop as plain widgets. The cast to RoutingPage further down
        // relies on both deriving from it.
        QWidget* page = game ? static_cast<QWidget*>(new GameModeScreen(fake.binding()))
                             : static_cast<QWidget*>(new PerAppScreen(fake.binding()));
        nav->push(page);
        settle();
        test::showActive(&window);
        // Takes the first switch in the page to be the master switch, so a page with another one
        // ahead of it would need a different lookup.
        auto* sw = page->findChild<QXSwitch*>();
        ASSERT_NE(sw, nullptr);
        QAccessibleInterface* a = readerOf(sw);
        EXPECT_EQ(a->role(), QAccessible::CheckBox);
        EXPECT_EQ(a->text(QAccessible::Name), en(game ? "game_mode_title" : "perapp_title"));
        EXPECT_FALSE(a->state().checked);
        // Being able to take the focus is not enough: the switch must turn up among the widgets
        // that Tab really visits. The direct setFocus() afterwards just saves walking there for
        // the key press.
        std::vector<QWidget*> walk = test::tabWalk(&window);
        EXPECT_NE(std::find(walk.begin(), walk.end(), sw), walk.end()) << (game ? "game mode" : "per-app");
        sw->setFocus(Qt::TabFocusReason);
        test::press(&window, Qt::Key_Space);
        EXPECT_TRUE(sw->isChecked());
        EXPECT_TRUE(readerOf(sw)->state().checked);
        EXPECT_TRUE(static_cast<RoutingPage*>(page)->enabled());
        nav->pop();
        settle();
    }
}

// The devices page's icon buttons say what they do; its refresh reads as
// unavailable while a read runs, as its save does on the routing pages.
TEST_F(AccountScreens, TheDevicesPagesIconButtonsAreNamedAndAnInactiveOneReadsUnavailable) {
    installAccessibility();
    auto* page = new DevicesScreen(fake.binding(), 10);
    nav->push(page);
    settle();
    QAccessibleInterface* refresh = readerOf(page->refreshButton()->area());
    ASSERT_NE(refresh, nullptr);
    EXPECT_EQ(refresh->role(), QAccessible::Button);
    EXPECT_EQ(refresh->text(QAccessible::Name), en("perapp_refresh"));
    EXPECT_FALSE(refresh->state().disabled);
    QAccessibleInterface* del = readerOf(page->deleteButton(1));
    ASSERT_NE(del, nullptr);
    EXPECT_EQ(del->role(), QAccessible::Button);
    EXPECT_EQ(del->text(QAccessible::Name), en("delete"));
    // Every row's button has the same name, so the description carries the device's name and lets
    // a listener tell the rows apart.
    EXPECT_EQ(del->text(QAccessible::Description), QStringLiteral("Old laptop"));

    // Set directly, to check the reading without a slow read. The interface fetched earlier must
    // follow at once, both in its state and in offering no press action while the button is
    // inactive.
    page->refreshButton()->setActive(false);
    EXPECT_TRUE(refresh->state().disabled);
    EXPECT_FALSE(refresh->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    page->refreshButton()->setActive(true);
    EXPECT_FALSE(refresh->state().disabled);
}

TEST_F(AccountScreens, LanguagePageClosesAfterTheChangeAndOnlyFromTheTop) {
    fake.in.lang = "en";
    AccountScreen* s = account();
    s->languageRow()->tap();
    auto* page = top<LanguageScreen>();
    ASSERT_NE(page, nullptr);
    // One automatic row and 23 languages. The row numbers in the tests count that first row, so a
    // language's place in the list is its row number.
    EXPECT_EQ(page->rowCount(), 24);
    EXPECT_EQ(page->tickedRow(), 2);  // "en" is the second language, after the automatic row
    page->choose(0);
    settle();
    EXPECT_EQ(fake.langs, (std::vector<std::string>{"auto"}));
    // With a delay of 200 ms the clock stops at 199, where the page must still be open; one more
    // millisecond closes it.
    clock->advance(LanguageScreen::kCloseDelayMs - 1);
    settle();
    EXPECT_EQ(nav->top(), page);  // not before 200 ms
    clock->advance(1);
    settle();
    EXPECT_EQ(nav->depth(), 1);

    // Another page pushed meanwhile: the language page does not close it.
    s->languageRow()->tap();
    page = top<LanguageScreen>();
    page->choose(5);
    auto* other = new QWidget;
    // Pushed before the delay has run out. When it does, the language page is no longer on top, so
    // it must leave the stack alone: account, language and this page make a depth of 3.
    nav->push(other);
    clock->advance(LanguageScreen::kCloseDelayMs);
    settle();
    EXPECT_EQ(nav->top(), other);
    EXPECT_EQ(nav->depth(), 3);
}

TEST_F(AccountScreens, EveryTextFollowsALanguageChangeAtOnce) {
    // Tells staleTexts() how to read the four kinds of widget that hold texts of their own. A new
    // kind of widget with its own text needs its reader added here.
    const std::vector<test::TextReader> texts{
        test::readerOf<SettingsRow>(&SettingsRow::label, &SettingsRow::subtitle),
        test::readerOf<PageHeader>(&PageHeader::title), test::readerOf<NoticeBox>(&NoticeBox::text),
        test::readerOf<TextButton>(&TextButton::text)};
    fake.in.lang = "en";
    fake.in.anonymous = true;
    fake.in.gameMode = true;
    AccountScreen* s = account();
    window.resize(420, 2400);  // the whole page in view
    settle();
    // Chosen on the language page, as a person does it; the page shows the new language too.
    s->languageRow()->tap();
    auto* page = top<LanguageScreen>();
    ASSERT_NE(page, nullptr);
    page->choose(10);  // "ja"
    settle();
    ASSERT_EQ(fake.langs, (std::vector<std::string>{"ja"}));
    // The fake's setLang() has switched the translations but not the state; this and the
    // notification complete the change as the screens see it.
    fake.in.lang = "ja";
    fake.changed();
    // Checked before the clock moves, while the language page is still open; the account page gets
    // its turn after the delay has closed it.
    EXPECT_EQ(test::staleTexts(page, "en", texts), "");
    clock->advance(LanguageScreen::kCloseDelayMs);
    settle();
    ASSERT_EQ(nav->top(), s);
    EXPECT_EQ(test::staleTexts(s, "en", texts), "");
    EXPECT_EQ(s->gameRow()->label(), QString::fromUtf8(std::string(tr("game_mode_title")).c_str()));

    // Back to English through the state alone.
    setGLang("en");
    fake.in.lang = "en";
    fake.changed();
    EXPECT_EQ(test::staleTexts(s, "ja", texts), "");
}

TEST_F(AccountScreens, ArabicLaysTheScreensOutRightToLeft) {
    AccountScreen* s = account();
    // Positions are taken relative to the scrolled content, so a scroll offset cannot make an
    // unmoved row look moved.
    QWidget* content = s->findChild<QScrollArea*>()->widget();  // the page may scroll to bring a row back
    const QPoint ltr = s->gameRow()->mapTo(content, QPoint(0, 0));
    ASSERT_TRUE(isRtlLang("ar"));
    {
        LangGuard arabic("ar");
        window.setLayoutDirection(Qt::RightToLeft);  // what the boot view does on a change
        fake.in.lang = "ar";
        fake.changed();
        EXPECT_EQ(s->gameRow()->label(), QString::fromStdString(std::string(tr("game_mode_title"))));
        EXPECT_NE(s->gameRow()->label(), en("game_mode_title"));
        // The row's icon now sits at its right end, the chevron at its left.
        auto* icon = s->gameRow()->findChildren<IconView*>().front();
        const int iconX = icon->mapTo(s->gameRow(), QPoint(0, 0)).x();
        EXPECT_GT(iconX, s->gameRow()->width() / 2);
        s->languageRow()->tap();
        auto* page = top<LanguageScreen>();
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->layoutDirection(), Qt::RightToLeft);
        EXPECT_EQ(page->tickedRow(), 18);  // "ar"
        nav->pop();
        window.setLayoutDirection(Qt::LeftToRight);
    }
    fake.in.lang = "en";
    fake.changed();
    // After the turn to Arabic and back, the row must stand exactly where it began; a margin or
    // alignment left over from right to left would shift it.
    EXPECT_EQ(s->gameRow()->mapTo(content, QPoint(0, 0)), ltr);
}

TEST_F(AccountScreens, AddEmailSendsThenLinks) {
    std::vector<std::string> sent, linked;
    // The lambda below refers to this variable, so the test can clear it later and let the same
    // page's next attempt succeed.
    std::exception_ptr linkError = std::make_exception_ptr(ApiException("Wrong code", 400, "otp_bad", true));
    AccountBinding b = fake.binding();
    b.sendOtp = [&sent](std::string e) {
        sent.push_back(e);
        return FakeState::done();
    };
    b.linkEmail = [&linked, &linkError](std::string c) -> Task<void> {
        linked.push_back(c);
        // The inner lambda is a coroutine because of its co_return, so the exception is delivered
        // through the Task and not thrown out of the call. It takes the pointer as a parameter and
        // not a capture, as a parameter lives in the coroutine's frame after the lambda is gone.
        if (linkError) return [](std::exception_ptr e) -> Task<void> { std::rethrow_exception(e); co_return; }(linkError);
        return FakeState::done();
    };
    auto* page = new AddEmailScreen(b);
    nav->push(page, RouteInfo{"AddEmailScreen"});
    settle();
    page->emailField()->setText("no-at-sign");
    page->primary();
    EXPECT_EQ(page->error(), en("invalid_email"));
    EXPECT_TRUE(sent.empty());

    // The spaces around the address must be trimmed: what is sent is compared with the bare
    // address.
    page->emailField()->setText("  me@x.io ");
    page->primary();
    settle();
    EXPECT_EQ(sent, (std::vector<std::string>{"me@x.io"}));
    EXPECT_TRUE(page->codeSent());
    // Locked once the code is out, so the address on the page stays the one the code was sent to.
    EXPECT_FALSE(page->emailField()->edit()->isEnabled());
    EXPECT_FALSE(page->codeField()->isHidden());
    EXPECT_EQ(page->button()->label(), en("verify_signin"));

    page->codeField()->setText("123456");
    page->primary();
    settle();
    EXPECT_EQ(page->error(), "Wrong code");
    // The code typed stays after a refusal, so the second primary() below sends the same one again
    // without new input. That makes two entries in linked.
    EXPECT_EQ(page->codeField()->text(), "123456");
    EXPECT_EQ(page->button()->label(), en("verify_signin"));

    linkError = nullptr;
    page->primary();
    settle();
    EXPECT_EQ(linked.size(), 2u);
    EXPECT_EQ(nav->depth(), 1);
    EXPECT_EQ(toast(), en("email_added"));
}

// In the program the screens stand under a marked host (the window-mode
// switch's content): the success toasts of the add-e-mail page and of a
// routing page's save go to that host's one messenger, with every other
// toast, so a new toast sends the shown one off and never stands beside it.
TEST_F(AccountScreens, ToastsOfTwoScreensShowOneAtATime) {
    // With nav as the marked host, toasts become its children and not the window's. That is why
    // this test searches the whole window for visible toast bodies instead of using toast().
    markDialogHost(nav);
    fake.games = games();
    for (const bool emailPage : {true, false}) {
        SCOPED_TRACE(emailPage ? "add e-mail" : "game mode");
        AccountScreen* s = account();
        // A toast already showing when the page closes, so that the page's success toast has one
        // to replace.
        showQXToast(s, QStringLiteral("From the account page"), QXToastType::info);
        settle();
        if (emailPage) {
            AccountBinding b = fake.binding();
            b.sendOtp = [](std::string) { return FakeState::done(); };
            b.linkEmail = [](std::string) { return FakeState::done(); };
            auto* add = new AddEmailScreen(b);
            nav->push(add, RouteInfo{"AddEmailScreen"});
            settle();
            add->emailField()->setText("me@x.io");
            add->primary();
            settle();
            add->codeField()->setText("123456");
            add->primary();
        } else {
            auto* game = new GameModeScreen(fake.binding());
            nav->push(game, RouteInfo{"GameModeScreen"});
            settle();
            // The mode's switch is still off, so this choice is saved with the mode off; the
            // success toast is the same.
            game->setSelected("lol", true);
            game->save();
        }
        settle();
        ASSERT_EQ(nav->depth(), 1) << "the page closed";
        clock->advance(2'000);  // the first toast's exit, the second's entrance
        settle();
        std::vector<detail::QXToastBody*> shown;
        for (auto* body : window.findChildren<detail::QXToastBody*>())
            if (body->isVisible()) shown.push_back(body);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0]->message(), en(emailPage ? "email_added" : "game_saved"));
        EXPECT_EQ(shown[0]->parentWidget(), nav);
        // Gives the remaining toast time to run out, so the second pass starts without it and its
        // count of one is not disturbed.
        clock->advance(10'000);
        settle();
    }
}

// A language chosen on its page, Arabic turning the window around meanwhile: the
// account page comes back with the focus on the language row, scrolled into view,
// with the ring only when the keys did it. A click on a row leaves the focus
// where it was, and Qt moves the focus "as by Tab" off the page that closes.
TEST_F(AccountScreens, AChosenLanguageBringsTheFocusBackToItsRowInView) {
    struct Way {
        const char* name;
        bool keys;
    };
    for (const Way way : {Way{"by mouse", false}, Way{"by keyboard", true}}) {
        // Made anew in each pass, because the pass before it ended with the global language set to
        // Arabic by the fake.
        LangGuard english("en");
        fake.in.lang = "en";
        window.setLayoutDirection(Qt::LeftToRight);
        window.resize(420, 560);  // the language row lies below the fold
        test::showActive(&window);
        AccountScreen* s = account();
        test::press(&window, Qt::Key_Shift);  // signed in by keyboard: the first control's ring shows
        // Setting the focus on a widget that already has it would do nothing, so it is cleared
        // first; the ring is decided when the focus arrives.
        firstControl(s)->clearFocus();
        firstControl(s)->setFocus(Qt::OtherFocusReason);
        // Both passes start with a ring on screen. For the mouse this is what gives the check at
        // the end its meaning: the ring has to go, not merely fail to appear.
        ASSERT_NE(test::ringsShown(&window), "") << way.name;

        auto* row = s->languageRow()->findChild<Tappable*>();
        auto* area = s->findChild<QScrollArea*>();
        if (way.keys) {
            // The limit of 40 keeps a row that Tab cannot reach from looping for ever; the check
            // after the loop then reports it.
            for (int i = 0; i < 40 && QApplication::focusWidget() != row; ++i) test::press(&window, Qt::Key_Tab);
            ASSERT_EQ(QApplication::focusWidget(), row) << way.name;
            test::press(&window, Qt::Key_Return);
        } else {
            // The row lies below the visible part and must be scrolled up before it can be
            // clicked. In the keyboard pass no scrolling is done by the test, as Tab has to bring
            // the row in.
            area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
            test::click(row);
        }
        auto* page = top<LanguageScreen>();
        ASSERT_NE(page, nullptr) << way.name;
        Tappable* arabic = page->row(18)->findChild<Tappable*>();
        if (way.keys) {
            for (int i = 0; i < 40 && QApplication::focusWidget() != arabic; ++i) test::press(&window, Qt::Key_Tab);
            ASSERT_EQ(QApplication::focusWidget(), arabic) << way.name;
            test::press(&window, Qt::Key_Return);
        } else {
            test::click(arabic);
        }
        settle();
        ASSERT_EQ(fake.langs.back(), "ar") << way.name;
        window.setLayoutDirection(Qt::RightToLeft);  // what the boot view does on the change
        fake.in.lang = "ar";
        fake.changed();
        clock->advance(LanguageScreen::kCloseDelayMs);
        settle();
        ASSERT_EQ(nav->top(), s) << way.name;

        // The account screen stayed under the language page, so the row pointer taken before the
        // visit is still the same widget and can be compared.
        EXPECT_EQ(QApplication::focusWidget(), row) << way.name;
        // The row's whole rectangle, in the viewport's coordinates, has to fit; a row cut off at
        // the edge does not count as in view.
        const QRect shown(row->mapTo(area->viewport(), QPoint(0, 0)), row->size());
        EXPECT_TRUE(area->viewport()->rect().contains(shown)) << way.name << ": scrolled into view";
        EXPECT_EQ(test::ringsShown(&window), way.keys ? "qx::Tappable" : "")
            << way.name;
        EXPECT_EQ(row->showsFocusRing(), way.keys) << way.name;
    }
    window.setLayoutDirection(Qt::LeftToRight);
}

// The ID row's ring lies clear of its text, the text at either end of the row.
TEST_F(AccountScreens, TheIdRowsRingLeavesItsTextUntouched) {
    fake.in.user = UserModel{"u1", "me@x.io", "QX-4F9K2", std::nullopt};
    for (const Qt::LayoutDirection dir : {Qt::LeftToRight, Qt::RightToLeft}) {
        const char* what = dir == Qt::LeftToRight ? "left to right" : "right to left";
        window.setLayoutDirection(dir);
        test::showActive(&window);
        AccountScreen* s = account();
        QWidget* id = firstControl(s);
        // The test relies on the page's first control being the ID row, and checks it here through
        // the text inside, because the cast to Tappable below has no check of its own.
        ASSERT_TRUE(id && id->findChild<ElidedText*>()) << what;
        ElidedText* text = id->findChild<ElidedText*>();
        ASSERT_EQ(text->text(), QStringLiteral("ID: QX-4F9K2")) << what;
        id->clearFocus();
        settle();
        // Two pictures of the same row, without and with the ring, are compared pixel by pixel, so
        // nothing but the focus may change between them.
        const QImage plain = id->grab().toImage();
        test::press(&window, Qt::Key_Shift);
        id->setFocus(Qt::TabFocusReason);
        settle();
        ASSERT_TRUE(static_cast<Tappable*>(id)->showsFocusRing()) << what;
        const QImage ringed = id->grab().toImage();
        ASSERT_EQ(plain.size(), ringed.size()) << what;
        EXPECT_NE(plain, ringed) << what << ": the ring is drawn";
        const double dpr = plain.devicePixelRatio();
        // Pictures are in device pixels while widget geometry is not, so the text's box is scaled:
        // at a ratio of 2, a box at (8, 4) sized 100 by 16 becomes one at (16, 8) sized 200 by 32.
        const QRect box(QRectF(QRectF(text->mapTo(id, QPoint(0, 0)), text->size()).topLeft() * dpr,
                               QSizeF(text->size()) * dpr).toRect());
        // The letters' pixels: those of the text's box not in the colour around them.
        const QRgb around = plain.pixel(box.topLeft());
        int inked = 0, covered = 0;
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x) {
                if (plain.pixel(x, y) == around) continue;
                ++inked;
                // The comparison adds 1 for each letter pixel that changed once the ring was
                // drawn, so a single touched pixel fails the test.
                covered += plain.pixel(x, y) != ringed.pixel(x, y);
            }
        // Guards the zero below: with no text drawn, no letter pixel could be covered and that
        // check would pass without proving anything.
        ASSERT_GT(inked, 100) << what << ": the text is drawn";
        EXPECT_EQ(covered, 0) << what << ": pixels of the letters under the ring";
    }
    window.setLayoutDirection(Qt::LeftToRight);
}

}  // namespace
}  // namespace qx
