#pragma once
// What the account screen and its pages read and call, bound to the one
// AppState by accountBinding (their only contact with it). A call left empty
// stands for the missing state: the pages then show what they can and save
// nothing.
#include "base/async/Task.h"
#include "app/core/game/GameProfiles.h"
#include "app/core/game/GameRoute.h"
#include "app/core/models/DeviceInfo.h"
#include "app/core/models/UserModel.h"
#include "app/core/routing/WinApp.h"

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace qx {

class AppState;
class AppStateNotifier;
class Clock;
class ProcessRunner;
class UrlLauncher;

// The values one build reads from the state.
struct AccountInputs {
    bool present = true;  // false: no AppState behind the binding
    std::optional<UserModel> user;
    bool anonymous = false;
    double tenureYears = 0;
    std::string lang = "vi";
    int maxDevices = 10;
    bool adblockEnabled = true;
    bool adBlock = false;
    bool killSwitch = false;
    bool gameMode = false;
    std::set<std::string> gameIds;
    bool noGameRoute = false;
    std::optional<GameRouteDecision> gameRoute;
    bool perApp = false;
    std::set<std::string> perAppExes;
    std::string proto = "auto";
};

struct AccountBinding {
    std::function<AccountInputs()> read;
    AppStateNotifier* notifier = nullptr;  // changed() after every change; may be null
    std::function<void()> onLogout;         // AccountScreen::onLogout

    std::function<Task<void>(bool)> setAdBlock;
    std::function<Task<void>(bool)> setKillSwitch;
    std::function<Task<void>(std::string)> setProtocol;
    std::function<Task<void>(std::string)> setLang;

    std::function<Task<std::vector<DeviceInfo>>()> getDevices;
    std::function<Task<void>(std::string id)> deleteDevice;
    std::function<Task<void>()> deleteAccount;
    std::function<void()> logAccountDelete;

    std::function<Task<void>(std::string email)> sendOtp;
    std::function<Task<void>(std::string code)> linkEmail;

    // The game catalog: the state's (store, backend or asset); without a state the asset.
    std::function<Task<GameProfiles>()> loadGames;
    std::function<Task<void>(bool on, std::set<std::string> ids)> setGameMode;
    // The running programs (never fails: an empty list).
    std::function<Task<std::vector<WinApp>>()> listApps;
    std::function<Task<void>(bool on, std::set<std::string> exes)> setPerApp;

    std::function<void(std::string text)> copyText;  // the clipboard
    std::function<void(std::string url)> openUrl;    // the system's browser
    std::string termsUrl, privacyUrl;                // the legal pages
    std::string appVersion;
    Clock* clock = nullptr;  // nullptr: the process clock
};

// runner lists the running programs (null: none are listed); launcher may be null (the legal
// links then do nothing).
AccountBinding accountBinding(AppState& state, ProcessRunner* runner, UrlLauncher* launcher);
AccountInputs readAccountInputs(const AppState& state);

}  // namespace qx
