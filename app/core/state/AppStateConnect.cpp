// What the connection machine is given of the rest of the state.
#include "app/core/state/AppState.h"

namespace qx {

ConnectionMachine::Links AppState::_machineLinks() {
    ConnectionMachine::Links l;
    l.clock = [this]() -> Clock& { return *clock_; };
    l.telemetry = [this]() -> AppTelemetry& { return telemetry(); };
    l.probes = [this]() -> NetProbes& { return probes(); };
    l.api = [this]() -> AppBackend& { return *api(); };
    l.store = [this] { return store(); };
    l.catalogue = [this]() -> ServerCatalogue& { return catalogue_; };
    l.routing = [this]() -> RoutingSettings& { return routing_; };
    l.bestForGame = [this] { return bestForGame(); };
    l.verifyGame = [this](std::optional<ServerModel> target) { return _kiemChungGame(std::move(target)); };
    l.notify = [this] { notify(); };
    l.later = [this](std::int64_t ms, std::function<void()> fn) { _later(ms, std::move(fn)); };
    return l;
}

}  // namespace qx
