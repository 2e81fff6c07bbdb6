#pragma once
// Virtual-time timeline of the connection machine: the state bench with three
// servers, the stage handling subscribed, and helpers to read what happened.
#include "app/core/api/TransportError.h"
#include "app/core/state/ConnectRules.h"
#include "tests/core/state/AppStateFixture.h"

#include <algorithm>
#include <string>
#include <vector>

namespace qx::test {

class ConnectTimeline : public AppStateFixture {
protected:
    ServerModel A = srv("srv-aaa001", "sg", 10, false, "10.0.0.1");
    ServerModel B = srv("srv-bbb002", "sg", 20, false, "10.0.0.2");
    ServerModel C = srv("srv-ccc003", "vn", 30, false, "10.0.0.3");

    // A signed-in state on the fakes with the best list A, B, C (A fastest).
    AppState& ready(bool firstConnDone = true) {
        AppState& s = make();
        s.listenStage();
        AppStateTestAccess::loggedIn(s) = true;
        AppStateTestAccess::firstConnDone(s) = firstConnDone;
        AppStateTestAccess::killSwitch(s) = false;
        AppStateTestAccess::servers(s) = {A, B, C};
        backend->bestServers = {A, B, C};
        prober->msByHost = {{A.ipAddress, 20}, {B.ipAddress, 30}, {C.ipAddress, 40}};
        return s;
    }

    // Presses the power button and lets virtual time run for ms.
    void press(std::int64_t ms = 0) {
        spawn(state->toggleFromUi());
        clock.advance(ms);
    }
    // Runs until the state is in `want` (at most maxMs of virtual time).
    bool until(VpnConn want, std::int64_t maxMs = 120'000) {
        return clock.advanceUntil([&] { return state->conn() == want; }, maxMs);
    }
    // Connects to A through the power button and waits for on.
    void connectNow() {
        press();
        ASSERT_TRUE(until(VpnConn::on));
    }

    // The health check fails a second time, 50 s after the first: with the
    // computer's own network up, that starts a recovery.
    void failHealthAgain() {
        AppStateTestAccess::healthFails(*state) = 1;
        AppStateTestAccess::healthFirstFailAt(*state) = state->now() - 50'000;
        run(AppStateTestAccess::healthCheckOnce(*state));
    }

    // Ends the current state between table rows: stops its watch, lets its
    // pending work run out, then frees it.
    void finish() {
        if (!state) return;
        if (state->healthTimer()) clock.cancel(state->healthTimer());
        AppStateTestAccess::healthTimer(*state) = 0;
        clock.advance(120'000);
        state.reset();
        telemetry->events.clear();
    }

    int registrations() const { return backend->count("registerDevice"); }
    int tunnelConnects() const { return static_cast<int>(tunnel->connects.size()); }
    int tunnelDisconnects() const { return tunnel->count("disconnect"); }
    int events(const std::string& name) const {
        auto n = telemetry->names();
        return static_cast<int>(std::count(n.begin(), n.end(), name));
    }
    std::vector<std::string> connectedEndpoints() const {
        std::vector<std::string> out;
        for (auto& c : tunnel->connects) out.push_back(c.peer.endpoint);
        return out;
    }
    static std::exception_ptr netError(std::string what = "socket closed") {
        return std::make_exception_ptr(TransportError(TransportError::Kind::Socket, what));
    }
};

}  // namespace qx::test
