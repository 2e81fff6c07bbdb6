// The server switch: at most once per connect session, to the next server of the
// fresh best list, for an automatic connection that stalled or timed out.
#include "app/core/i18n/Translate.h"
#include "base/log/DebugLog.h"
#include "app/core/state/ConnectRules.h"
#include "app/core/state/ConnectionMachine.h"
#include "app/core/state/RoutingSettings.h"
#include "app/core/state/ServerCatalogue.h"

#include <algorithm>

namespace qx {

// Gathers the state that nenDoiMay decides on and changes nothing itself. A session with no start
// time counts as 0 ms old.
bool ConnectionMachine::_duocDoiMay() const {
    SwitchConditions c;
    c.autoOptimal = autoOptimal();
    c.gameMode = routing().gameMode();
    c.perApp = routing().perApp();
    c.keepTunnel = session_.keepTunnel;
    c.recovering = recovering_;
    c.sessionRecovery = session_.recovery;
    c.switchCount = session_.switchCount;
    c.sessionAgeMs = session_.start ? now() - *session_.start : 0;
    c.failKind = failKind_;
    return nenDoiMay(c);
}

// Returns true only when a switch is under way. On false the running attempt is untouched, though
// from stays in triedIds once the conditions have passed, so a later call does not offer it again.
bool ConnectionMachine::_thuDoiMay(ServerModel from, std::string reason) {
    if (!_duocDoiMay()) return false;
    session_.triedIds.insert(from.id);
    const std::vector<ServerModel> fresh = catalogue().freshBestList();
    // The branded protocol never falls back to a server that is blocked here.
    std::optional<ServerModel> next = mayKe(fresh, session_.triedIds, winProto() != "quorguardx");
    if (!next) return false;
    ++session_.switchCount;

    // Time is counted from the later of the two starts, so a session's earlier attempts are left
    // out: session start 10000, attempt start 25000, now 32500 gives 7 whole seconds.
    std::optional<TimeMs> since;
    if (attemptStartedAt_ && session_.start)
        since = std::max(*attemptStartedAt_, *session_.start);
    else if (attemptStartedAt_)
        since = attemptStartedAt_;
    else
        since = session_.start;
    const std::int64_t t = since ? std::max<std::int64_t>(0, now() - *since) / 1000 : 0;
    const bool allBlocked = !fresh.empty() && std::all_of(fresh.begin(), fresh.end(),
                                                          [](const ServerModel& s) { return s.blockedHere; });
    // Counts the untried servers left besides next. Blocked ones count only when the whole list is
    // blocked: with from, next, one blocked and one open server in the list, cv is 1.
    std::int64_t cv = 0;
    for (const auto& s : fresh)
        if (s.id != next->id && !session_.triedIds.count(s.id) && (allBlocked || !s.blockedHere)) ++cv;
    EventParams extra = _nguonThamSo();
    extra["b2"] = next->blockedHere ? 1 : 0;
    extra["cv"] = cv;
    telemetry().logServerSwitch(from.ipAddress, next->ipAddress, reason, sv6(from.id), sv6(next->id), 0, t, extra);
    debugLine("QXNOI doi_may from=" + from.ipAddress + " to=" + next->ipAddress + " reason=" + reason +
              " sw=" + std::to_string(session_.switchCount) + " nk=0");

    endAttempt(AttemptEnd::switched);
    // Read after endAttempt, so d is the generation in force once the old attempt has ended.
    // _switchAfterTearDown gives up if gen_ has moved on from it.
    const int d = gen_;
    // The next server's connect continues this session and its measure.
    measure_.switchPending = true;
    measure_.switchGen = d;
    if (session_.start) measure_.start = session_.start;
    notify();
    spawn(_switchAfterTearDown(*next, d), "ConnectionMachine::_thuDoiMay");
    return true;
}

Task<void> ConnectionMachine::_switchAfterTearDown(ServerModel next, int d) {
    co_await _goHamCuDeDoi(connect_ms::kTearDown);
    // The wait for the tear-down lets other work run, so a newer generation or a state other than
    // connecting means this switch no longer applies.
    if (gen_ != d || conn_ != VpnConn::connecting) co_return;
    // The choice may have become manual during the wait. The switch then ends the connecting state
    // instead of connecting to a server nobody picked.
    if (autoOptimal())
        co_await connect(next, {});
    else
        cancelConnecting();
}

}  // namespace qx
