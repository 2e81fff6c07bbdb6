// Gallery pictures of the account tab (the whole page) and its pages, each in two
// states, the language page, and the account screen in Arabic, right to left.
#include "app/core/i18n/Languages.h"
#include "app/design/Navigator.h"
#include "app/features/account/AccountScreen.h"
#include "app/features/account/AddEmailScreen.h"
#include "app/features/account/DevicesScreen.h"
#include "app/features/account/GameModeScreen.h"
#include "app/features/account/LanguageScreen.h"
#include "app/features/account/PerAppScreen.h"
#include "app/features/account/ProtocolScreen.h"
#include "app/design/QXField.h"
#include "tools/gallery/Gallery.h"

#include <QHBoxLayout>

namespace qx::gallery {

namespace {

// Milliseconds since the epoch. Device times are counted back from it and the clock is set to it,
// so ages such as "3 hours ago" do not change from run to run.
constexpr std::int64_t kNow = 1'760'000'000'000;  // the pictures' "now"

// Takes the age of the last activity instead of a time: agoMs = 0 means active at kNow, and a
// larger value lies further in the past.
DeviceInfo device(std::string id, std::string name, std::string type, std::string os, bool current,
                  std::int64_t agoMs) {
    DeviceInfo d;
    d.id = std::move(id);
    d.deviceName = std::move(name);
    d.deviceType = std::move(type);
    d.os = std::move(os);
    d.isCurrent = current;
    d.lastActiveMs = kNow - agoMs;
    return d;
}

// The games differ on purpose of layout and data: one to three address ranges, with and without
// program names. The map keys repeat the ids inside the profiles, and the game mode entry picks
// its games by these keys.
GameProfiles catalog() {
    GameProfiles c;
    c.version = 1;
    c.games.insert("valorant", GameProfile{"valorant", "Valorant", {"1.2.3.0/24"}, {"VALORANT-Win64-Shipping.exe"}});
    c.games.insert("lol", GameProfile{"lol", "League of Legends", {"5.6.0.0/16", "5.7.0.0/16", "5.8.0.0/16"}, {}});
    c.games.insert("dota2", GameProfile{"dota2", "Dota 2", {"9.9.0.0/16", "9.10.0.0/16"}, {}});
    c.games.insert("pubg", GameProfile{"pubg", "PUBG: Battlegrounds", {"7.7.0.0/16"}, {"TslGame.exe"}});
    return c;
}

// A binding over fixed values; every call answers at once.
struct Picture {
    AccountInputs in;
    std::vector<DeviceInfo> devices;
    std::vector<WinApp> apps;
    // Makes list() throw instead of answering, which is how a page gets into its error state.
    bool devicesFail = false;

    // The picture comes in as a parameter because a coroutine keeps its parameters in its own
    // frame, while the captures of a lambda coroutine would die with the lambda. The throw below
    // also happens inside the coroutine, so it reaches the task's promise like a failed request.
    static Task<std::vector<DeviceInfo>> list(Picture* p) {
        if (p->devicesFail) throw std::runtime_error("offline");
        std::vector<DeviceInfo> copy = p->devices;
        co_return copy;
    }
    static Task<GameProfiles> games() { co_return catalog(); }
    // Completes without a value, so any address given to sendOtp counts as accepted.
    static Task<void> accepted() { co_return; }
    static Task<std::vector<WinApp>> running(Picture* p) {
        std::vector<WinApp> copy = p->apps;
        co_return copy;
    }

    // The callbacks hold this, so the Picture must already be at its final address: call keep()
    // first and take the binding from the reference it returns. read copies the inputs at every
    // call, so it gives their current values.
    AccountBinding binding() {
        AccountBinding b;
        b.read = [this] { return in; };
        b.getDevices = [this] { return list(this); };
        b.loadGames = [] { return games(); };
        b.listApps = [this] { return running(this); };
        b.sendOtp = [](std::string) { return accepted(); };
        b.appVersion = "2.4.1";
        return b;
    }
};

// Pictures outlive the entry's build: one rig per picture, kept for the run.
Picture& keep(Picture p) {
    // Held by pointer so that a growing vector moves the pointers and not the pictures. With plain
    // values, keeping the second picture could move the first and leave its binding pointing at
    // freed memory.
    static std::vector<std::unique_ptr<Picture>> all;
    all.push_back(std::make_unique<Picture>(std::move(p)));
    return *all.back();
}

Picture signedIn() {
    Picture p;
    p.in.user = UserModel{"u-81", "linh.tran@example.com", "QX-4F9K2", std::nullopt};
    p.in.tenureYears = 2.4;
    p.in.lang = "en";
    p.in.adBlock = true;
    p.in.killSwitch = true;
    p.in.proto = "quorguardx";
    p.in.maxDevices = 5;
    // The last argument is the age: now, 3 hours (10,800,000 ms), 9 days and 25 minutes, so the
    // list shows several units of time. The first device is the current one, and the types cover
    // desktop, mobile and extension.
    p.devices = {device("d1", "LINH-DESKTOP", "desktop", "Windows 11", true, 0),
                 device("d2", "Linh's iPhone", "mobile", "iOS 17.5", false, 3 * 3'600'000),
                 device("d3", "Work laptop", "desktop", "macOS 14", false, 9 * 86'400'000LL),
                 device("d4", "Chrome on office PC", "extension", "Chrome 126", false, 25 * 60'000)};
    return p;
}

// The counterpart of signedIn(): no e-mail, the anonymous flag set, another language and a single
// device. Settings not named here keep the defaults of AccountInputs.
Picture guest() {
    Picture p;
    p.in.user = UserModel{"u-82", "", "QX-7TT3A", std::nullopt};
    p.in.anonymous = true;
    p.in.tenureYears = 0.3;
    p.in.lang = "vi";
    p.in.gameMode = true;
    p.in.proto = "auto";
    p.devices = {device("d1", "DESKTOP-91AC", "desktop", "Windows 10", true, 0)};
    return p;
}

// Pages side by side, each on its own navigator, framed like the window.
void sideBySide(QWidget* host, const std::vector<QWidget*>& pages) {
    // The layout installs itself on host, so host must not have one yet. The navigators are made
    // without a parent and become host's children when they are added to the row.
    auto* row = new QHBoxLayout(host);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    for (QWidget* page : pages) {
        auto* nav = new Navigator;
        nav->setRoot(page);
        row->addWidget(nav);
    }
}

// Less the 2 px gap this leaves 838 px, or 419 for each of two pages if they share it evenly,
// close to the 420 px of the single-page entries.
constexpr QSize kTwo(840, 860);
constexpr QSize kWholePage(840, 1140);  // the account tab from its title to the deletion link

// An object at namespace scope, so the entries are registered during static initialization. An
// entry gives a name, a size and a builder, then optionally a step for after the build and a
// language.
const GalleryRegistration reg({
    {"account_screen", kWholePage,
     [](QWidget* host, GalleryContext& ctx) {
         // Set before the screens are made, so that a time they read while being built is already
         // the pictures' own.
         ctx.clock.setWallMs(kNow);
         Picture& a = keep(signedIn());
         Picture& b = keep(guest());
         sideBySide(host, {new AccountScreen(a.binding()), new AccountScreen(b.binding())});
     }},
    {"account_rtl_arabic", QSize(420, 860),
     [](QWidget* host, GalleryContext& ctx) {
         ctx.clock.setWallMs(kNow);
         Picture p = signedIn();
         // The language the screen reads from its inputs; the "ar" at the end of the entry is
         // given to the gallery separately, and the two have to agree.
         p.in.lang = "ar";
         Picture& a = keep(std::move(p));
         sideBySide(host, {new AccountScreen(a.binding())});
     },
     {},
     "ar"},
    {"account_language", QSize(420, 1316),  // every row of the page
     [](QWidget* host, GalleryContext&) {
         Picture& a = keep(signedIn());
         sideBySide(host, {new LanguageScreen(a.binding())});
     }},
    {"account_protocol_language", kTwo,
     [](QWidget* host, GalleryContext&) {
         // Both pages read the same picture, so they show one and the same account.
         Picture& a = keep(signedIn());
         sideBySide(host, {new ProtocolScreen(a.binding()), new LanguageScreen(a.binding())});
     }},
    {"account_devices", kTwo,
     [](QWidget* host, GalleryContext& ctx) {
         ctx.clock.setWallMs(kNow);
         Picture& a = keep(signedIn());
         Picture failed = signedIn();
         failed.devicesFail = true;
         Picture& b = keep(std::move(failed));
         // The limit is passed by hand and matches maxDevices in signedIn(): four of five places
         // taken on the left, while on the right the list fails to load.
         sideBySide(host, {new DevicesScreen(a.binding(), 5), new DevicesScreen(b.binding(), 5)});
     }},
    {"account_add_email", kTwo,
     [](QWidget* host, GalleryContext&) {
         // One guest serves both screens, since what is typed stays in each screen's own fields.
         Picture& a = keep(guest());
         auto* first = new AddEmailScreen(a.binding());
         first->emailField()->setText(QStringLiteral("linh.tran"));
         first->primary();  // no "@": the local error
         auto* second = new AddEmailScreen(a.binding());
         second->emailField()->setText(QStringLiteral("linh.tran@example.com"));
         second->primary();  // the code was sent: the code field shows
         second->codeField()->setText(QStringLiteral("4821"));
         sideBySide(host, {first, second});
     }},
    {"account_game_mode", kTwo,
     [](QWidget* host, GalleryContext&) {
         Picture on = signedIn();
         on.in.gameMode = true;
         // These ids must be keys of catalog(), and the choices below use the same ones. The other
         // two games stay unchosen, so the list shows both kinds of row.
         on.in.gameIds = {"valorant", "lol"};
         GameRouteDecision d;
         // The two choices differ in their last flag, so the page has one route of each kind to
         // draw.
         d.choices.insert("lol", GameChoice{"lol", "sg", 38.4, 61.0, std::nullopt, true});
         d.choices.insert("valorant", GameChoice{"valorant", "sg", 52.0, 29.6, std::nullopt, false});
         on.in.gameRoute = d;
         Picture& a = keep(std::move(on));
         Picture& b = keep(signedIn());
         sideBySide(host, {new GameModeScreen(a.binding()), new GameModeScreen(b.binding())});
     }},
    {"account_per_app", kTwo,
     [](QWidget* host, GalleryContext&) {
         Picture on = signedIn();
         on.in.perApp = true;
         // Discord.exe is also among the running programs below, while Telegram.exe is not, so the
         // page has to deal with a chosen program that is not running. The other two run without
         // being chosen.
         on.in.perAppExes = {"Discord.exe", "Telegram.exe"};
         on.apps = {{"chrome.exe", "C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe"},
                    {"Discord.exe", "C:\\Users\\linh\\AppData\\Local\\Discord\\app-1.0.9\\Discord.exe"},
                    {"steam.exe", "C:\\Program Files (x86)\\Steam\\steam.exe"}};
         Picture off = guest();
         // Copied before on is moved into keep() below; after the move its list could be empty.
         off.apps = on.apps;
         Picture& a = keep(std::move(on));
         Picture& b = keep(std::move(off));
         sideBySide(host, {new PerAppScreen(a.binding()), new PerAppScreen(b.binding())});
     }},
});

}  // namespace

}  // namespace qx::gallery
