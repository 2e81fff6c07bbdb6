#pragma once
// What the connect screen reads and calls, bound to the one AppState by
// connectBinding (the screen's only contact with it): the values of a build,
// the change signal, the power button, the refresh, the error toast's action,
// the answers of the games-go-direct dialog and the lockdown question.
#include "base/async/Task.h"
#include "app/core/routing/Lockdown.h"
#include "app/features/home/ConnectView.h"

#include <functional>

namespace qx {

class AppState;
class AppStateNotifier;
class Clock;

struct ConnectBinding {
    std::function<ConnectInputs()> read;
    AppStateNotifier* notifier = nullptr;  // changed() after every change
    // toggleFromUi with the callback that receives the server about to be connected.
    std::function<Task<void>(std::function<void(const ServerModel&)> truocKhiNoi)> toggle;
    std::function<Task<void>()> refreshConnect;
    std::function<Task<void>()> useOptimalAndConnect;
    std::function<void()> vanDiQuaVpn;
    std::function<void()> anThongBaoDiThang;
    std::function<Task<std::optional<LockdownState>>()> lockdown;  // default: docLockdown
    Clock* clock = nullptr;                                        // nullptr: the process clock
};

ConnectBinding connectBinding(AppState& state);
// The values one build reads from the state.
ConnectInputs readConnectInputs(const AppState& state);

}  // namespace qx
