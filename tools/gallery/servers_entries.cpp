// Gallery pictures of the server list screen and the QR sign-in page in their
// main states, over fixed data (no backend).
#include "base/async/Deferred.h"
#include "app/core/state/AppStateNotifier.h"
#include "app/design/QXField.h"
#include "app/features/auth/QrLoginScreen.h"
#include "app/features/servers/ServersScreen.h"
#include "sim/fakes/ServerRows.h"
#include "tools/gallery/Gallery.h"

#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace qx::gallery {

namespace {

sim::VirtualClock* gClock = nullptr;

using sim::serverRow;

// The data every servers picture reads; lives for the whole gallery run.
struct Data {
    std::vector<ServerModel> servers{
        serverRow("1", "us", "New York", "United States", false, "2024-05"), serverRow("2", "us", "Los Angeles", "United States"),
        serverRow("3", "us", "Dallas", "United States"),       serverRow("4", "de", "Frankfurt", "Germany", false, "2024-04"),
        serverRow("5", "de", "Berlin", "Germany"),             serverRow("6", "jp", "Tokyo", "Japan", false, "2024-03"),
        serverRow("7", "jp", "Osaka", "Japan"),                serverRow("8", "sg", "Singapore", "Singapore"),
        serverRow("9", "gb", "London", "United Kingdom"),      serverRow("10", "vn", "Hanoi", "Vietnam"),
        serverRow("11", "vn", "Ho Chi Minh City", "Vietnam"),  serverRow("12", "fr", "Paris", "France"),
        serverRow("13", "ru", "Moscow", "Russia", true),       serverRow("14", "nl", "Amsterdam", "Netherlands"),
    };
    std::set<std::string> favourites{"de|Frankfurt", "jp|Tokyo"};
    std::set<std::string> noFavourites;
    AppStateNotifier notifier{nullptr};
};
Data& data() {
    static Data d;
    return d;
}

// A screen over the fixed data; measured: the optimal tab's answer (none: still measuring).
ServersScreen* serversScreen(QWidget* host, Clock& clock, std::optional<std::vector<OptimalServer>> measured,
                             bool noFavourites = false) {
    ServersBinding b;
    b.read = [noFavourites] {
        Data& d = data();
        return ServersInputs{&d.servers, noFavourites ? &d.noFavourites : &d.favourites, false, true};
    };
    b.notifier = &data().notifier;
    b.measureOptimal = [measured](bool) {
        auto answer = unanswered<std::vector<OptimalServer>>();
        if (measured) answer.resolve(*measured);
        return answer.task();
    };
    b.clock = &clock;
    auto* screen = new ServersScreen(std::move(b), [] {});
    auto* lay = new QVBoxLayout(host);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(screen);
    return screen;
}

// Lets the entrances of the lists end.
void settleEntrances(QWidget*) {
    if (gClock) gClock->advance(600);
}

std::vector<OptimalServer> measuredRows() {
    const auto& s = data().servers;
    return {{s[7], 24}, {s[9], 61}, {s[5], 118}, {s[3], 196}, {s[12], 240}, {s[8], 99999}};
}

// A QR page over a backend that answers at once: each code request a new code, each poll
// the given status and code (none: the poll stays unanswered).
QrLoginScreen* qrScreen(QWidget* host, Clock& clock, bool withCode, std::string status = {}, std::string code = {}) {
    QrBinding b;
    b.ensureAnonSession = [] {
        Deferred<void> d;
        d.resolve();
        return d.task();
    };
    auto generated = std::make_shared<int>(0);
    b.qrGenerate = [withCode, generated] {
        static const char* const codes[][2] = {{"K7Q2", "qvx-login-6f1c2a9e-0d4b-4e55-9a61-3c8e2b7f5d10"},
                                               {"M3X9", "qvx-login-b21d7e04-93aa-4c1f-8e2d-5a7c0f6b9e31"}};
        auto d = unanswered<QrCode>();
        if (withCode) {
            const auto& c = codes[std::min(*generated, 1)];
            ++*generated;
            d.resolve(QrCode{c[0], c[1]});
        }
        return d.task();
    };
    b.qrPoll = [status, code](std::string) {
        auto d = unanswered<QrPollResult>();
        if (!status.empty()) d.resolve(QrPollResult{code, status, {}});
        return d.task();
    };
    b.clock = &clock;
    auto* screen = new QrLoginScreen(std::move(b));
    auto* lay = new QVBoxLayout(host);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(screen);
    return screen;
}

// The first poll (2 s after the code) answers.
void firstPoll(QWidget*) {
    if (gClock) gClock->advance(QrLoginFlow::kPollMs + 100);
}

const QSize kPhone{400, 720};

GalleryRegistration registration({
    {"servers_countries", kPhone,
     [](QWidget* host, GalleryContext& ctx) {
         gClock = &ctx.clock;
         serversScreen(host, ctx.clock, measuredRows())->selectTab(ServersViewState::kAll);
     },
     settleEntrances},
    {"servers_country_open", kPhone,
     [](QWidget* host, GalleryContext& ctx) {
         gClock = &ctx.clock;
         auto* s = serversScreen(host, ctx.clock, measuredRows());
         s->selectTab(ServersViewState::kAll);
         s->openCountry("us");
     },
     settleEntrances},
    {"servers_search", kPhone,
     [](QWidget* host, GalleryContext& ctx) {
         gClock = &ctx.clock;
         auto* s = serversScreen(host, ctx.clock, measuredRows());
         s->selectTab(ServersViewState::kAll);
         s->toggleSearch();
         s->searchField()->setText(QStringLiteral("an"));
     },
     settleEntrances},
    {"servers_optimal_measuring", kPhone,
     [](QWidget* host, GalleryContext& ctx) {
         gClock = &ctx.clock;
         serversScreen(host, ctx.clock, std::nullopt);
     },
     settleEntrances},
    {"servers_optimal", kPhone,
     [](QWidget* host, GalleryContext& ctx) {
         gClock = &ctx.clock;
         serversScreen(host, ctx.clock, measuredRows());
     },
     settleEntrances},
    {"servers_favourites_empty", kPhone,
     [](QWidget* host, GalleryContext& ctx) {
         gClock = &ctx.clock;
         serversScreen(host, ctx.clock, measuredRows(), true)->selectTab(ServersViewState::kFavourites);
     },
     settleEntrances},
    {"qr_login_generating", kPhone,
     [](QWidget* host, GalleryContext& ctx) {
         gClock = &ctx.clock;
         qrScreen(host, ctx.clock, false);
     },
     settleEntrances},
    {"qr_login_code", kPhone,
     [](QWidget* host, GalleryContext& ctx) {
         gClock = &ctx.clock;
         qrScreen(host, ctx.clock, true);
     },
     settleEntrances},
    // The first poll finds the code expired: a new one replaces it, without a message.
    {"qr_login_expired", kPhone,
     [](QWidget* host, GalleryContext& ctx) {
         gClock = &ctx.clock;
         qrScreen(host, ctx.clock, true, "expired");
     },
     firstPoll},
    // The first poll finds the account full: a new code and the device-limit line.
    {"qr_login_device_limit", kPhone,
     [](QWidget* host, GalleryContext& ctx) {
         gClock = &ctx.clock;
         qrScreen(host, ctx.clock, true, "error", "DEVICE_LIMIT");
     },
     firstPoll},
});

}  // namespace

}  // namespace qx::gallery
