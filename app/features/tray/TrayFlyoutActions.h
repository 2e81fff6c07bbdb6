#pragma once
// What the tray flyout asks of the desktop shell, and what it reads from and
// asks of the application's state: small function bundles, so the flyout is a
// view over them (bound to WinDesktop and AppState in the application, to fixed
// values in tests and the gallery).
#include "base/async/Task.h"
#include "app/core/models/ServerModel.h"
#include "app/core/state/AppTypes.h"
#include "app/core/telemetry/EventParams.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QObject;

namespace qx {

class AppState;
class AppStateNotifier;
class WinDesktop;

struct TrayFlyoutActions {
    std::function<Task<void>()> openFull;
    std::function<Task<void>(std::string page)> openPage;
    std::function<Task<void>()> quit;
    std::function<bool()> isAutoStart;
    std::function<Task<bool>(bool on)> setAutoStart;
};

// Bound to the desktop shell.
TrayFlyoutActions trayActionsWindows(WinDesktop& desktop);
TrayFlyoutActions trayActionsWindows();

// The state's fields the flyout shows.
struct FlyoutInputs {
    bool loggedIn = false;
    VpnConn conn = VpnConn::off;
    double progress = 0;
    std::optional<ServerModel> server;
    std::optional<ServerModel> lastTarget;
    std::optional<std::int64_t> connectedAt;
    std::string ip;
    bool gameMode = false;
    std::set<std::string> gameIds;
    bool adblockEnabled = true;
    bool adBlock = false;
    bool autoConnect = false;
    bool autoOptimal = true;
    std::vector<ServerModel> servers;
    std::vector<ServerModel> recentServers;
    std::int64_t nowMs = 0;
};

struct FlyoutBinding {
    std::function<FlyoutInputs()> read;
    AppStateNotifier* notifier = nullptr;  // changed() on every change of the state
    std::function<Task<void>(std::string src)> toggle;
    std::function<Task<void>()> connectBest;  // the best server, when one is found, with the current choice source
    std::function<Task<void>(bool on, std::set<std::string> ids)> setGameMode;
    std::function<Task<void>(bool on)> setAdBlock;
    std::function<Task<void>(bool on)> setAutoConnect;
    std::function<void()> setAutoOptimal;
    std::function<void(ServerModel)> selectLocation;
    std::function<std::optional<ServerModel>(std::string locKey)> pickInLoc;
    std::function<Task<void>(ServerModel)> connectTo;
    std::function<void(std::string src)> logConnectTap;
    std::function<void(const std::string&, const EventParams&)> event;
};

// Bound to the application's state.
FlyoutBinding flyoutBinding(AppState& state);

}  // namespace qx
