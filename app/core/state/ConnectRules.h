#pragma once
// Pure decisions of the connection machine: deadlines, back-off, the switch
// policy and the next server, the tunnel DNS, failure texts and kinds, and the
// routing-change test. No state, no clock: everything comes in as arguments.
#include "app/core/models/ServerModel.h"
#include "app/core/state/AppTypes.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace qx {

namespace connect_ms {
inline constexpr std::int64_t kProgressTick = 300;
inline constexpr std::int64_t kCancelGuard = 2'500;
inline constexpr std::int64_t kDeadline = 40'000;
inline constexpr std::int64_t kFirstDeadline = 60'000;
inline constexpr std::int64_t kSwitchDeadline = 25'000;
inline constexpr std::int64_t kSessionCap = 210'000;
inline constexpr std::int64_t kRetry = 1'500;
inline constexpr std::int64_t kStall = 40'000;
inline constexpr std::int64_t kWatchdog = 50'000;
inline constexpr std::int64_t kSwitchWindow = 150'000;
inline constexpr std::int64_t kLateSuccess = 5'000;
inline constexpr std::int64_t kEarlyDrop = 6'000;
inline constexpr std::int64_t kHealthEvery = 60'000;
inline constexpr std::int64_t kHealthGap = 30'000;
inline constexpr std::int64_t kAdapterList = 3'000;
inline constexpr std::int64_t kTearDown = 3'000;
}  // namespace connect_ms

// End of the retry window of a new attempt: 25 s after a switch (never past 210 s
// after the session began), else 40 s, or 60 s until the device's first success.
std::int64_t connectDeadline(std::int64_t nowMs, bool firstConnDone, int switchCount,
                             std::optional<std::int64_t> sessionStartMs);

// Keep-retrying back-off of the n-th attempt: 15 s for the first, then 30 s.
std::int64_t healthRetryBackoff(int n);

// One step of the progress ticker (k = 0.06 after a first success, else 0.022).
double progressStep(double progress, bool firstConnDone);

// Everything the switch policy looks at.
struct SwitchConditions {
    bool autoOptimal = true;
    bool gameMode = false;
    bool perApp = false;
    bool keepTunnel = false;
    bool recovering = false;
    bool sessionRecovery = false;
    int switchCount = 0;
    std::int64_t sessionAgeMs = 0;  // 0 when the session start is unknown
    ConnectFailKind failKind = ConnectFailKind::none;
};
bool nenDoiMay(const SwitchConditions& c);

// The first untried, not-blocked server (any untried one when every server is
// blocked); with choChan, an untried blocked one when nothing else is left.
std::optional<ServerModel> mayKe(const std::vector<ServerModel>& list, const std::set<std::string>& tried,
                                 bool choChan);

// The tunnel's DNS: the server's filtering resolver (the tunnel address's .1)
// when the server offers ad blocking and the tunnel is not obfuscated and the
// address is a valid IPv4 address; else the reply's DNS, else 1.1.1.1.
std::string tunnelDns(bool adblockReady, const std::string& address, const std::string& obfs,
                      const std::string& replyDns);

// "API:" + type + ":" + the text with white space runs folded, cut to 90 + "…".
std::string failDetailText(const std::string& typeName, const std::string& text);
// The failure reason of a give-up by the lower-cased error text.
std::string failReason(const std::string& errorText);

// What a caught error is, for the failure path.
std::string errorTypeName(const std::exception_ptr& e);
std::string errorText(const std::exception_ptr& e);
ConnectFailKind classifyConnectError(const std::exception_ptr& e);
RegisterBlock classifyRegisterBlock(const std::exception_ptr& e);

// The last six characters of a server id (the whole id when shorter).
std::string sv6(const std::string& id);

// Same size and every element of the one in the other.
bool cungTap(const std::set<std::string>& a, const std::set<std::string>& b);
// Whether a routing change alters the tunnel's routes.
bool canThietLapLai(const std::set<std::string>& oldSet, bool oldOn, const std::set<std::string>& newSet, bool newOn);

}  // namespace qx
