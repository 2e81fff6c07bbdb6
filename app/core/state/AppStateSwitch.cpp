// The server switch: at most once per connect session, to the next server of the
// fresh best list, for an automatic connection that stalled or timed out.
#include "app/core/i18n/Translate.h"
#include "app/core/log/DebugLog.h"
#include "app/core/state/AppState.h"
#include "app/core/state/ConnectRules.h"

#include <algorithm>

namespace qx {

// Collects what the decision depends on and leaves the decision to nenDoiMay, which sees only
// these values. A session without a start time counts as 0 ms old.
bool AppState::_duocDoiMay() const {
    SwitchConditions c;
    c.autoOptimal = autoOptimal();
    c.gameMode = gameMode();
    c.perApp = perApp();
    c.keepTunnel = machine_.session_.keepTunnel;
    c.recovering = machine_.recovering_;
    c.sessionRecovery = machine_.session_.recovery;
    c.switchCount = machine_.session_.switchCount;
    c.sessionAgeMs = machine_.session_.start ? now() - *machine_.session_.start : 0;
    c.failKind = machine_.failKind_;
    return nenDoiMay(c);
}

// The qx:: prefix is needed: the bare name would find this member and call it again without end.
std::optional<ServerModel> AppState::mayKe(const std::vector<ServerModel>& list, const std::set<std::string>& tried,
                                           bool choChan) {
    return qx::mayKe(list, tried, choChan);
}

std::optional<ServerModel> AppState::chonMayKe(const std::vector<ServerModel>& list,
                                               const std::set<std::string>& tried) {
    return qx::mayKe(list, tried, true);
}

// Returns true when a switch has been started and false when the caller must deal with the failure
// itself. The tear-down and the new connect run later in _switchAfterTearDown.
bool AppState::_thuDoiMay(ServerModel from, std::string reason) {
    if (!_duocDoiMay()) return false;
    // Noted even if no other server is found, so the session does not come back to this one.
    machine_.session_.triedIds.insert(from.id);
    const std::vector<ServerModel> fresh = _dsBestTuoi();
    // The branded protocol never falls back to a server that is blocked here.
    std::optional<ServerModel> next = mayKe(fresh, machine_.session_.triedIds, winProto() != "quorguardx");
    if (!next) return false;
    ++machine_.session_.switchCount;

    // The later of the two start times counts. With the session begun at 10,000 ms, the attempt at
    // 25,000 and now at 32,500, t becomes 7 seconds.
    std::optional<TimeMs> since;
    if (machine_.attemptStartedAt_ && machine_.session_.start)
        since = std::max(*machine_.attemptStartedAt_, *machine_.session_.start);
    else if (machine_.attemptStartedAt_)
        since = machine_.attemptStartedAt_;
    else
        since = machine_.session_.start;
    const std::int64_t t = since ? std::max<std::int64_t>(0, now() - *since) / 1000 : 0;
    const bool allBlocked = !fresh.empty() && std::all_of(fresh.begin(), fresh.end(),
                                                          [](const ServerModel& s) { return s.blockedHere; });
    // Counts the servers still left after this switch. Blocked ones count only if the whole list
    // is blocked: with A tried, B next, C open and D blocked, cv is 1.
    std::int64_t cv = 0;
    for (const auto& s : fresh)
        if (s.id != next->id && !machine_.session_.triedIds.count(s.id) && (allBlocked || !s.blockedHere)) ++cv;
    EventParams extra = _nguonThamSo();
    extra["b2"] = next->blockedHere ? 1 : 0;
    extra["cv"] = cv;
    telemetry().logServerSwitch(from.ipAddress, next->ipAddress, reason, sv6(from.id), sv6(next->id), 0, t, extra);
    debugLine("QXNOI doi_may from=" + from.ipAddress + " to=" + next->ipAddress + " reason=" + reason +
              " sw=" + std::to_string(machine_.session_.switchCount) + " nk=0");

    // The new generation makes older waiting work give up and is handed to the tear-down, which
    // goes on only while it is still current.
    const int d = ++machine_.gen_;
    machine_.attempt_ = Attempt{};
    machine_.attempt_.retryPending = true;  // the switch's own start follows the tear-down
    if (machine_.connectTimer_) clock_->cancel(machine_.connectTimer_);
    machine_.connectTimer_ = 0;
    machine_.conn_ = VpnConn::connecting;
    machine_.connectedAt_.reset();
    machine_.error_.reset();
    machine_.setupText_ = std::string(tr("switching_server"));
    _startProgress();
    machine_.measure_.switchPending = true;
    machine_.measure_.switchGen = d;
    // The connect time is measured from the start of the session, so it includes the time lost on
    // the first server.
    if (machine_.session_.start) machine_.measure_.start = machine_.session_.start;
    notify();
    spawn(_switchAfterTearDown(*next, d), "AppState::_thuDoiMay");
    return true;
}

Task<void> AppState::_switchAfterTearDown(ServerModel next, int d) {
    co_await _goHamCuDeDoi(connect_ms::kTearDown);
    if (machine_.gen_ != d || machine_.conn_ != VpnConn::connecting) co_return;
    // If automatic choice was turned off during the tear-down, the server picked for it is no
    // longer wanted and the attempt ends.
    if (autoOptimal())
        co_await connect(next);
    else
        cancelConnecting();
}

}  // namespace qx
