#pragma once
// What the connect screen shows and how it reacts, as pure functions of the
// values it reads from the application state: the IP box, headline, sub-line
// and server pill of one build, the once-only reactions (burst, error toast,
// games-go-direct dialog), the toast's text, the dialog's lines, the counter.
#include "app/core/game/GameRoute.h"
#include "app/core/models/ServerModel.h"
#include "app/core/state/AppTypes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qx {

// The values of one build, as the application state holds them.
struct ConnectInputs {
    VpnConn conn = VpnConn::off;
    double progress = 0;
    std::optional<ServerModel> server;
    std::string setupText;
    std::string ip;
    std::string ipCountry;
    bool gameMode = false;
    bool perApp = false;
    std::optional<std::int64_t> connectedAt;  // wall-clock ms
    std::optional<std::string> error;
    bool suggestOptimal = false;
    bool gamesDirectNotice = false;
    std::optional<GameRouteDecision> gameRoute;
    bool autoOptimal = true;
    bool refreshing = false;
};

struct ConnectView {
    bool disconnecting = false;
    bool busy = false;
    bool on = false;
    double progress = 0;
    std::string code;     // country of the IP box and the flag background (lower case; "" for none)
    std::string flag;     // flag emoji of code, or the globe
    std::string address;  // the IP box's address line
    std::string label;    // the IP box's label
    std::string headline;
    bool shimmer = false;  // the headline shimmers while on
    std::string subline;
    std::string pillTitle;
    std::string pillSubtitle;
};

ConnectView connectView(const ConnectInputs& in);

// The screen's memory between builds.
struct ConnectMemory {
    bool wasOn = false;
    std::optional<std::string> lastError;
    bool noticeShown = false;
};
// What one build sets off, after the frame.
struct ConnectReactions {
    std::optional<bool> burst;  // a burst for turning on (true) or off (false)
    bool toast = false;         // the error toast for in.error
    bool dialog = false;        // the games-go-direct dialog
};
// Updates memory as the build does and says which reactions run.
ConnectReactions connectReactions(ConnectMemory& memory, const ConnectInputs& in);

// The error toast: its text, and whether it offers the optimal server.
struct ConnectToast {
    std::string message;
    bool offerOptimal = false;
};
ConnectToast connectToast(const ConnectInputs& in);

// One line per game whose through-tunnel and direct times are both known, in the decision's order.
std::vector<std::string> gamesDirectLines(const std::optional<GameRouteDecision>& route);

// Whole seconds as hh:mm:ss, hours not wrapped at 24 (never below 0).
std::string liveTimerText(std::int64_t seconds);

// Half away from zero.
long long roundHalfAway(double v);

}  // namespace qx
