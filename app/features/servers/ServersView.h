#pragma once
// What the server list screen shows, as plain values: its view state (tab,
// search, open country) with the moves on it (tab taps, search button, back),
// the top row and content chosen for one build from the application state's
// server list, the measured rows with their latency pills and the fastest tag,
// and what a tap on a location leads to. No widgets: the screen paints this.
#include "app/core/models/ServerModel.h"
#include "app/core/state/AppTypes.h"
#include "app/features/servers/ServerGrouping.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace qx {

// The values one build reads from the application state (borrowed, not copied).
struct ServersInputs {
    const std::vector<ServerModel>* servers = nullptr;
    const std::set<std::string>* favorites = nullptr;
    bool loadingServers = false;
    bool autoOptimal = true;
};

// The screen's own state; kept while the home shell lives, never stored.
struct ServersViewState {
    static constexpr int kOptimal = 0, kAll = 1, kFavourites = 2;

    int tab = kOptimal;
    bool searchOpen = false;
    std::optional<std::string> openCountry;  // a country code
    std::string searchText;                  // the field's text as typed
    bool loadRequested = false;

    // A tab pill: the tab changes and the open country closes; the search stays.
    void selectTab(int index);
    void openSearch() { searchOpen = true; }
    // Closes the field and empties it.
    void closeSearch();
    // The search button: closes an open search, else opens it.
    void toggleSearch();
    // Back: closes the search first, then the open country. False when neither was open.
    bool back();
    // The folded query of the field (trimmed, then deaccent).
    std::string query() const;
};

enum class ServersContent { optimal, spinner, countries, locations };

struct ServersView {
    // Top row: the open country's header, else the tab row.
    bool countryHeader = false;
    std::string headCode;  // the header's country code and name
    std::string headName;
    bool searchButton = false;  // at the right of the top row
    bool searchField = false;   // the field under the top row
    ServersContent content = ServersContent::optimal;
    std::vector<CountryGroup> countries;  // content countries
    std::vector<Loc> locations;           // content locations
    std::string emptyText;                // shown when the list has no rows
    // Changes whenever the list's entrance should play again.
    std::string entranceKey;
};

// The groupings of one server list, kept from build to build: made when first needed and again only
// after the list's content or the UI language changed, so a keystroke filters without regrouping.
class ServerGroups {
public:
    // Forgets the groupings when servers differ (by content) from the last call's, or the language does.
    void track(const std::vector<ServerModel>& servers);
    // groupCountries of the tracked list.
    const std::vector<CountryGroup>& countries();
    // groupLocations of the tracked list, ready for search.
    const LocationIndex& locations();
    // How often the list was grouped (tests).
    int groupings() const { return groupings_; }

private:
    const std::vector<ServerModel>* servers_ = nullptr;
    std::uint64_t fingerprint_ = 0;
    std::string lang_;
    std::optional<std::vector<CountryGroup>> countries_;
    std::optional<LocationIndex> locations_;
    int groupings_ = 0;
};

// One build: the top row and the content, by the first rule that applies.
ServersView buildServersView(const ServersInputs& in, const ServersViewState& st);
// The same build over groupings kept by the caller.
ServersView buildServersView(const ServersInputs& in, const ServersViewState& st, ServerGroups& groups);

// Whether this build asks for the server list (once per state, only while it is empty).
bool shouldRequestServers(const ServersInputs& in, const ServersViewState& st);

// The label of a location row and of a measured row.
std::string locLabel(const Loc& loc);
std::string optimalLabel(const ServerModel& s);
// The flag text of a measured row: countryFlag of the code, the white flag for an empty code.
std::string optimalFlag(const ServerModel& s);

// The latency pill of a measured time.
struct LatencyPill {
    std::uint32_t color = 0;  // ARGB
    bool answered = true;     // false: the wifi-off icon
    std::string text;         // "" (0 ms), "N ms" or "—"
};
LatencyPill latencyPill(int ms);
// Whether the row at index carries the fastest tag (first row only, measured, not blocked, 1..89 ms).
bool fastestTag(const std::vector<OptimalServer>& rows, std::size_t index);

// What a tap on a location leads to.
struct LocationPick {
    std::optional<ServerModel> server;  // none: the location has no server left
    bool warnBlocked = false;           // the server may be blocked here (the choice goes on)
};
// picked is AppState::pickInLoc of the location's key. A location whose servers are gone is not
// replaced by some other server of the list: the person is told instead.
LocationPick pickForLocation(const std::optional<ServerModel>& picked);

}  // namespace qx
