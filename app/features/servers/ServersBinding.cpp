#include "app/features/servers/ServersBinding.h"

#include "base/async/Combinators.h"
#include "app/core/state/AppState.h"
#include "app/design/NetworkImage.h"

namespace qx {

namespace {
Task<void> precacheQuietly(QUrl url) {
    co_await ImageCache::instance().precache(std::move(url));  // never throws; a failure is ignored
}
}  // namespace

ServersInputs readServersInputs(const AppState& s) {
    ServersInputs in;
    in.servers = &s.servers();
    in.favorites = &s.favorites();
    in.loadingServers = s.loadingServers();
    in.autoOptimal = s.autoOptimal();
    return in;
}

void precacheFlagImage(const std::string& countryCode) {
    if (countryCode.empty()) return;
    spawn(precacheQuietly(anhCoNen(countryCode).url), "flag precache");
}

ServersBinding serversBinding(AppState& state) {
    AppState* s = &state;
    ServersBinding b;
    b.read = [s] { return readServersInputs(*s); };
    b.notifier = s->notifier();
    b.loadServers = [s] { spawn(s->loadServers(), "servers load"); };
    b.measureOptimal = [s](bool force) { return s->measureOptimal(force); };
    b.optimalSource = [s] { return s->optimalSource(); };
    b.pickInLoc = [s](const std::string& key) { return s->pickInLoc(key); };
    b.selectLocation = [s](const ServerModel& server) { s->selectLocation(server); };
    b.setAutoOptimal = [s] { s->setAutoOptimal(); };
    b.connectTo = [s](const ServerModel& server, std::optional<ChoiceSource> source) {
        spawn(s->connectTo(server, std::move(source)), "servers connect");
    };
    b.toggleFavorite = [s](const std::string& key) { spawn(s->toggleFavorite(key), "favourite"); };
    b.precacheFlag = precacheFlagImage;
    b.clock = &s->clock();
    return b;
}

}  // namespace qx
