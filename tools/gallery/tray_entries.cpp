// Gallery pictures of the tray flyout's two pages: the main page while
// connected (status, power button, server card with its time, the tiles) and
// the server page with the optimal row, the recent servers and the locations.
#include "base/async/Task.h"
#include "app/core/state/AppStateNotifier.h"
#include "app/features/tray/TrayFlyout.h"
#include "tools/gallery/Gallery.h"

#include <QVBoxLayout>

namespace qx::gallery {

namespace {

// Builds a real TrayFlyout over fixed inputs and actions that complete without touching the
// system. connected() makes the inputs, flyout() binds them to a new widget and lays it out in the
// host, and the registered builders then choose the page and move the virtual clock. Both pictures
// start from the same connected state.
Task<void> done() { co_return; }
Task<bool> yes(bool on) { co_return on; }

ServerModel server(std::string id, std::string cc, std::string country, std::string state) {
    ServerModel s;
    s.id = std::move(id);
    s.countryCode = std::move(cc);
    s.country = std::move(country);
    s.state = std::move(state);
    return s;
}

// Backs one flyout's binding; it must live as long as that widget.
struct FixedFlyout {
    FlyoutInputs in;
    AppStateNotifier notifier{nullptr};
};

TrayFlyout* flyout(FlyoutInputs in, GalleryContext& ctx, QWidget* host) {
    auto* fixed = new FixedFlyout{std::move(in)};
    FlyoutBinding b;
    Clock* clock = &ctx.clock;
    // Stamps the present virtual time on a copy at each read, so the connection time follows the
    // clock while the stored inputs stay unchanged.
    b.read = [fixed, clock] {
        FlyoutInputs copy = fixed->in;
        copy.nowMs = clock->nowMs();
        return copy;
    };
    b.notifier = &fixed->notifier;
    TrayFlyoutActions a;
    a.isAutoStart = [] { return true; };
    a.setAutoStart = [](bool on) { return yes(on); };
    a.openFull = [] { return done(); };
    auto* f = new TrayFlyout(b, a, &ctx.clock);
    // The flyout has no other owner for fixed, so its destruction frees it.
    QObject::connect(f, &QObject::destroyed, [fixed] { delete fixed; });
    auto* lay = new QVBoxLayout(host);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(f);
    return f;
}

FlyoutInputs connected(GalleryContext& ctx) {
    FlyoutInputs in;
    in.loggedIn = true;
    in.conn = VpnConn::on;
    in.progress = 1;
    in.server = server("jp-1", "jp", "Japan", "Tokyo");
    in.lastTarget = in.server;
    // 3600 + 120 + 3 = 3723 s, or 3'723'000 ms, so the connection is 1:02:03 old. The main
    // picture's 400 ms advance stays within that second.
    in.connectedAt = ctx.clock.nowMs() - (1 * 3600 + 2 * 60 + 3) * 1000;
    in.ip = "203.0.113.24";
    in.gameMode = true;
    in.gameIds = {"valorant"};
    in.adBlock = true;
    in.autoConnect = false;
    in.autoOptimal = false;
    in.servers = {server("jp-1", "jp", "Japan", "Tokyo"),       server("jp-2", "jp", "Japan", "Osaka"),
                  server("sg-1", "sg", "Singapore", ""),         server("de-1", "de", "Germany", "Frankfurt"),
                  server("us-1", "us", "United States", "Dallas"), server("gb-1", "gb", "United Kingdom", "London"),
                  server("vn-1", "vn", "Vietnam", "Hanoi")};
    // The recent servers repeat ids from the full list, so each is present in both.
    in.recentServers = {server("sg-1", "sg", "Singapore", ""), server("de-1", "de", "Germany", "Frankfurt")};
    return in;
}

GalleryRegistration reg({
    {"tray_flyout_main", QSize(360, 560),
     [](QWidget* host, GalleryContext& ctx) {
         flyout(connected(ctx), ctx, host);
         ctx.clock.advance(400);
     }},
    {"tray_flyout_servers", QSize(360, 560),
     [](QWidget* host, GalleryContext& ctx) {
         TrayFlyout* f = flyout(connected(ctx), ctx, host);
         // Switches the page before the clock runs, so work the switch schedules on it can finish.
         f->showServerPage();
         ctx.clock.runPending();
     }},
});

}  // namespace

}  // namespace qx::gallery
