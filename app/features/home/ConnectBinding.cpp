#include "app/features/home/ConnectBinding.h"

#include "app/core/state/AppState.h"

namespace qx {

ConnectInputs readConnectInputs(const AppState& s) {
    ConnectInputs in;
    in.conn = s.conn();
    in.progress = s.progress();
    in.server = s.server();
    in.setupText = s.setupText();
    in.ip = s.ip();
    in.ipCountry = s.ipCountry();
    in.gameMode = s.gameMode();
    in.perApp = s.perApp();
    in.connectedAt = s.connectedAt();
    in.error = s.error();
    in.suggestOptimal = s.suggestOptimal();
    in.gamesDirectNotice = s.gamesDirectNotice();
    in.gameRoute = s.gameRoute();
    in.autoOptimal = s.autoOptimal();
    in.refreshing = s.refreshing();
    return in;
}

ConnectBinding connectBinding(AppState& state) {
    AppState* s = &state;
    ConnectBinding b;
    b.read = [s] { return readConnectInputs(*s); };
    b.notifier = s->notifier();
    b.toggle = [s](std::function<void(const ServerModel&)> before) { return s->toggleFromUi("ui", std::move(before)); };
    b.refreshConnect = [s] { return s->refreshConnect(); };
    b.useOptimalAndConnect = [s] { return s->useOptimalAndConnect(); };
    b.vanDiQuaVpn = [s] { s->vanDiQuaVpn(); };
    b.anThongBaoDiThang = [s] { s->anThongBaoDiThang(); };
    b.clock = &s->clock();
    return b;
}

}  // namespace qx
