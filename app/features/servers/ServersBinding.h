#pragma once
// What the server list screen reads and calls, bound to the one AppState by
// serversBinding (the screen's only contact with it): the values of a build,
// the change signal, the list request, the measurement, the choices and the
// favourites, and the flag picture loaded ahead of the connect screen.
#include "base/async/Task.h"
#include "app/core/models/ServerModel.h"
#include "app/core/state/AppTypes.h"
#include "app/features/servers/ServersView.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qx {

class AppState;
class AppStateNotifier;
class Clock;

struct ServersBinding {
    std::function<ServersInputs()> read;
    AppStateNotifier* notifier = nullptr;  // changed() after every change
    std::function<void()> loadServers;     // started, not awaited
    std::function<Task<std::vector<OptimalServer>>(bool force)> measureOptimal;
    // The choice source of the last measured list.
    std::function<std::optional<ChoiceSource>()> optimalSource;
    std::function<std::optional<ServerModel>(const std::string& locKey)> pickInLoc;
    std::function<void(const ServerModel&)> selectLocation;
    std::function<void()> setAutoOptimal;
    // Started, not awaited: the state keeps only the newest attempt.
    std::function<void(const ServerModel&, std::optional<ChoiceSource>)> connectTo;
    std::function<void(const std::string& locKey)> toggleFavorite;  // started, not awaited
    // Loads the large flag picture of a lower-case country code into the image cache; errors ignored.
    std::function<void(const std::string& countryCode)> precacheFlag;
    Clock* clock = nullptr;  // nullptr: the process clock
};

ServersBinding serversBinding(AppState& state);
// The values one build reads from the state.
ServersInputs readServersInputs(const AppState& state);
// The image-cache load of a country's large flag picture (anhCoNen), not awaited.
void precacheFlagImage(const std::string& countryCode);

}  // namespace qx
