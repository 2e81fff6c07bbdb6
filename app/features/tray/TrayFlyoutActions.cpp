#include "app/features/tray/TrayFlyoutActions.h"

#include "app/core/desktop/WinDesktop.h"
#include "app/core/state/AppState.h"
#include "app/core/telemetry/Analytics.h"

namespace qx {

namespace {
Task<void> openPageVia(WinDesktop* d, std::string page) {
    if (!d->onOpenPage) co_return;
    Task<void> t = d->onOpenPage(std::move(page));
    co_await t;
}

Task<void> connectBestOf(AppState* s) {
    const int g = s->gen();
    const std::optional<ServerModel> best = co_await s->bestForConnect();
    // A newer request (a disconnect, another server) or a manual choice came
    // while the best server was chosen: it stands.
    if (!best || s->gen() != g || !s->autoOptimal()) co_return;
    co_await s->connectTo(*best, s->choiceSource());
}
}  // namespace

TrayFlyoutActions trayActionsWindows(WinDesktop& desktop) {
    WinDesktop* d = &desktop;
    TrayFlyoutActions a;
    a.openFull = [d] { return d->openFull(); };
    a.openPage = [d](std::string page) { return openPageVia(d, std::move(page)); };
    a.quit = [d] { return d->quit(); };
    a.isAutoStart = [d] { return d->autostartOn(); };
    a.setAutoStart = [d](bool on) { return d->setAutoStart(on); };
    return a;
}

TrayFlyoutActions trayActionsWindows() { return trayActionsWindows(WinDesktop::instance()); }

FlyoutBinding flyoutBinding(AppState& state) {
    AppState* s = &state;
    FlyoutBinding b;
    b.read = [s] {
        FlyoutInputs in;
        in.loggedIn = s->loggedIn();
        in.conn = s->conn();
        in.progress = s->progress();
        in.server = s->server();
        in.lastTarget = s->lastTarget();
        in.connectedAt = s->connectedAt();
        in.ip = s->ip();
        in.gameMode = s->gameMode();
        in.gameIds = s->gameIds();
        in.adblockEnabled = s->adblockEnabled();
        in.adBlock = s->adBlock();
        in.autoConnect = s->autoConnect();
        in.autoOptimal = s->autoOptimal();
        in.servers = s->servers();
        in.recentServers = s->recentServers();
        in.nowMs = s->now();
        return in;
    };
    b.notifier = s->notifier();
    b.toggle = [s](std::string src) { return s->toggleFromUi(std::move(src)); };
    b.connectBest = [s] { return connectBestOf(s); };
    b.setGameMode = [s](bool on, std::set<std::string> ids) { return s->setGameMode(on, std::move(ids)); };
    b.setAdBlock = [s](bool on) { return s->setAdBlock(on); };
    b.setAutoConnect = [s](bool on) { return s->setAutoConnectWin(on); };
    b.setAutoOptimal = [s] { s->setAutoOptimal(); };
    b.selectLocation = [s](ServerModel m) { s->selectLocation(std::move(m)); };
    b.pickInLoc = [s](std::string key) { return s->pickInLoc(key); };
    b.connectTo = [s](ServerModel m) { return s->connectTo(std::move(m)); };
    b.logConnectTap = [](std::string src) { Analytics::logConnectTap(src); };
    b.event = [](const std::string& n, const EventParams& p) { Analytics::event(n, p); };
    return b;
}

}  // namespace qx
