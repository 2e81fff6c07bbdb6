#pragma once
// What the tray flyout shows, as plain values from the application's state: the
// status line, the server card's lines with the connected time, which tiles
// stand, and the rows of the server page for a search text. No widgets.
#include "app/core/models/ServerModel.h"
#include "app/core/state/AppTypes.h"
#include "app/features/servers/ServerGrouping.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qx {

enum class FlyoutTone { protectedTone, connecting, neutral };

struct FlyoutStatus {
    std::string text;
    FlyoutTone tone = FlyoutTone::neutral;
};

// "01:02:03"; hours are not limited (100 h reads "100:00:00"); negative counts as 0.
std::string formatElapsed(std::int64_t ms);

FlyoutStatus flyoutStatus(VpnConn conn, double progress);
// The status dot follows the same three tones.
FlyoutTone flyoutDot(VpnConn conn);

// While on or connecting the target being reached (when known), else the chosen server.
std::optional<ServerModel> shownServer(VpnConn conn, const std::optional<ServerModel>& lastTarget,
                                       const std::optional<ServerModel>& server);
// The place label of a server, or the text of "optimal_server" without one.
std::string serverTitle(const std::optional<ServerModel>& server);
// "New IP: 1.2.3.4  ·  01:02:03" while on, "Your IP: —" and the like otherwise.
std::string ipLine(VpnConn conn, const std::string& ip, std::optional<std::int64_t> connectedAtMs,
                   std::int64_t nowMs);

struct FlyoutRow {
    enum class Kind { optimal, recentLabel, recent, divider, location };
    Kind kind = Kind::location;
    std::string label;
    std::string countryCode;  // for the flag
    std::string flag;         // emoji
    bool chosen = false;      // the optimal row while the automatic choice is on
    std::optional<ServerModel> server;  // a recent row
    std::optional<Loc> loc;             // a location row

    bool operator==(const FlyoutRow&) const = default;
};

// The server page: optimal and recent rows only without a query, then the
// locations that match the folded query, in the list's order.
std::vector<FlyoutRow> flyoutServerRows(const std::vector<ServerModel>& servers,
                                        const std::vector<ServerModel>& recent, bool autoOptimal,
                                        const std::string& searchText);

}  // namespace qx
