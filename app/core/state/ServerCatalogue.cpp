// The server catalogue: the server list, the home network, the best-server
// choice and its TCP race, the optimal list, favourites and recent servers.
#include "app/core/state/ServerCatalogue.h"

#include "app/core/state/AppStateText.h"
#include "app/core/state/Quietly.h"

#include <algorithm>
#include <limits>

namespace qx {

using namespace state_text;

// Answers from the backend and TCP probe times are turned into a server to connect to, with a
// record of how it was chosen. The address lookup supplies the home country, which the list, best
// and optimal requests pass on; the loaded list is also the fallback when the best or optimal
// request fails. A list load that ends with the connection off starts a best-server choice in
// advance. The methods are coroutines over shared plain members, so state can change at each
// suspension: they compare the account epoch, connection state or bestListSeq_ before storing what
// they awaited.
ServerCatalogue::ServerCatalogue(Links links) : links_(std::move(links)) {}

// ---- Server list ----

Task<void> ServerCatalogue::loadServers() {
    if (loadingServers_) {
        // Callers that reload before choosing again wait for the running load.
        if (serversLoad_.isValid() && !serversLoad_.isReady()) {
            // A local copy keeps the result alive while waiting, because the running load resets
            // serversLoad_ before it ends.
            SharedResult<void> running = serversLoad_;
            co_await running;
        }
        co_return;
    }
    SharedResult<void> mine(loadServersOnce(links_.accountEpoch()));
    // A load that finished without suspending has already reset serversLoad_, so storing it here
    // would leave a stale result behind.
    if (!mine.isReady()) serversLoad_ = mine;
    co_await mine;
}

Task<void> ServerCatalogue::loadServersOnce(int epoch) {
    loadingServers_ = true;
    links_.notify();
    // Copied before the request because loadGeo can change homeCountry_ while it runs. The flag on
    // the next line asks loadGeo to reload the list once the country is known.
    const std::string cc = homeCountry_;
    serversNeedCountry_ = cc.empty() && links_.conn() != VpnConn::off;
    try {
        std::vector<ServerModel> list = co_await links_.api().getServers(cc);
        if (epoch == links_.accountEpoch()) servers_ = std::move(list);
    } catch (...) {
    }
    // A sign-out or another sign-in came in between: this answer is not the account's any more.
    if (epoch != links_.accountEpoch()) co_return;
    if (!links_.anonymous()) {
        try {
            std::vector<std::string> keys = co_await links_.api().getFavorites();
            if (epoch == links_.accountEpoch()) favorites_ = std::set<std::string>(keys.begin(), keys.end());
        } catch (...) {
        }
        // Returning here leaves the loading flag and serversLoad_ alone, since after an account
        // change they may belong to a newer load; forgetLoad is what clears them.
        if (epoch != links_.accountEpoch()) co_return;
    }
    loadingServers_ = false;
    serversLoad_ = {};
    links_.notify();
    // loadGeo learned the country while this load was running without it. The loading flag is
    // already down, so the deferred call starts a real load instead of returning early.
    if (serversReloadPending_ && !homeCountry_.empty()) {
        serversReloadPending_ = false;
        links_.later(0, [this] { startQuietly(loadServers()); });
    } else if (links_.conn() == VpnConn::off && !servers_.empty()) {
        startQuietly(prewarmBest());
    }
}

// ---- Home network ----

Task<void> ServerCatalogue::loadGeo(int lanThu) {
    // Both values are taken before the request and compared with the state after it, because an
    // answer that spans a connect or disconnect cannot be assigned to either side.
    const bool wasOn = links_.conn() == VpnConn::on;
    // Not on is not the same as no tunnel: a switch's old tunnel is still up.
    const bool askedDirect = links_.noTunnelUp();
    GeoIp geo = co_await links_.api().getGeoIp();
    if (!geo.ip.empty()) {
        try {
            co_await links_.loadNetMemory();
        } catch (...) {
        }
    }
    const bool onNow = links_.conn() == VpnConn::on;
    if (onNow != wasOn || geo.ip.empty()) co_return;
    if (wasOn && geo.ip == realIp_) {
        // The answer still shows the own address: the tunnel's route is not used yet.
        if (lanThu < 4) {
            // The wait grows by one geoRetryDelay per attempt: started with lanThu 0, the waits
            // are 1, 2, 3 and 4 times the delay. The fifth answer showing the own address ends the
            // attempts and leaves ip_ as it was.
            co_await delay(links_.clock(), geoRetryDelay * (lanThu + 1));
            if (links_.conn() == VpnConn::on) co_await loadGeo(lanThu + 1);
        }
        co_return;
    }
    ip_ = geo.ip;
    ipCountry_ = geo.countryCode;
    // The own address and home country are learned only if no tunnel was up both before and after
    // the request; otherwise the exit server's address could be stored as the user's own.
    if (!wasOn && askedDirect && links_.noTunnelUp()) {
        realIp_ = geo.ip;
        if (!geo.countryCode.empty()) homeCountry_ = geo.countryCode;
        if (serversNeedCountry_ && !homeCountry_.empty()) {
            if (loadingServers_)
                serversReloadPending_ = true;
            else
                startQuietly(loadServers());
        }
    }
    links_.notify();
}

// ---- Choice helpers ----

std::string ServerCatalogue::cc2(const std::string& code) {
    // Anything but two letters A to Z after trimming and upper-casing becomes "-", so "vn" gives
    // "VN" while "" and "usa" give "-".
    const std::string c = upper(trim(code));
    if (c.size() == 2 && c[0] >= 'A' && c[0] <= 'Z' && c[1] >= 'A' && c[1] <= 'Z') return c;
    return "-";
}

ChoiceSource ServerCatalogue::manualSource() const { return ChoiceSource{"-", cc2(homeCountry_), "m", 0}; }

std::vector<ServerModel> ServerCatalogue::preferNotBlocked(const std::vector<ServerModel>& list) {
    std::vector<ServerModel> out;
    for (const auto& s : list)
        if (!s.blockedHere) out.push_back(s);
    // If every server is blocked the whole list comes back, so the result is empty only for an
    // empty input.
    return out.empty() ? list : out;
}

// Picks at random among the servers sharing the lowest load: with loads 30, 10 and 10, one of the
// last two. The empty check must come first, as the draw needs at least one tie.
std::optional<ServerModel> ServerCatalogue::randomLeastLoaded(const std::vector<ServerModel>& list) {
    if (list.empty()) return std::nullopt;
    int least = std::numeric_limits<int>::max();
    for (const auto& s : list) least = std::min(least, s.load);
    std::vector<const ServerModel*> ties;
    for (const auto& s : list)
        if (s.load == least) ties.push_back(&s);
    return *ties[links_.random().below(static_cast<std::uint32_t>(ties.size()))];
}

std::optional<ServerModel> ServerCatalogue::pickServer() {
    // A manual choice wins here even if it is marked blocked; the filter applies to the automatic
    // pick only.
    if (!autoOptimal_ && server_) return server_;
    return randomLeastLoaded(preferNotBlocked(servers_));
}

std::optional<ServerModel> ServerCatalogue::pickInLoc(const std::string& locKey) {
    std::vector<ServerModel> inLoc;
    for (const auto& s : servers_)
        if (s.locKey() == locKey) inLoc.push_back(s);
    return randomLeastLoaded(preferNotBlocked(inLoc));
}

Task<int> ServerCatalogue::probeRtt(std::string ipAddress) {
    std::vector<TcpTarget> one;
    one.push_back(TcpTarget{std::move(ipAddress), kProbePort});
    std::vector<int> t = co_await raceTcp(links_.clock(), links_.prober(), std::move(one), kProbeTimeoutMs);
    co_return t.front();
}

// List, time and source are replaced together, so the source always describes the list beside it.
void ServerCatalogue::storeBestList(std::vector<ServerModel> list, ChoiceSource source) {
    bestList_ = std::move(list);
    bestListAt_ = now();
    bestListSource_ = std::move(source);
}

// An empty result means no list, an empty one or one that is too old. An age of exactly
// kBestListFreshMs still counts as fresh.
std::vector<ServerModel> ServerCatalogue::freshBestList() const {
    if (bestListAt_ && now() - *bestListAt_ <= kBestListFreshMs) return bestList_;
    return {};
}

EventParams ServerCatalogue::sourceParams() const {
    int blocked = 0;
    for (const auto& s : bestList_)
        if (s.blockedHere) ++blocked;
    std::int64_t age = -1;
    // The age is in seconds, rounded down to tens: 47,300 ms becomes 47, then 40. A clock that
    // went backwards gives 0, and -1 means no list was stored.
    if (bestListAt_) age = std::max<std::int64_t>(0, now() - *bestListAt_) / 1000 / 10 * 10;
    EventParams p = EventParams::object();
    p["src"] = choiceSource_.src;
    p["oc"] = choiceSource_.oc;
    p["cc"] = choiceSource_.cc;
    p["tn"] = choiceSource_.tn;
    p["bh"] = blocked;
    p["nb"] = static_cast<std::int64_t>(bestList_.size());
    p["ag"] = age;
    return p;
}

// ---- Best server ----

Task<ServerCatalogue::Choice> ServerCatalogue::chooseBest() {
    using Result = Choice;
    // A manual choice returns without a source record, which tells the caller that no automatic
    // choice took place.
    if (!autoOptimal_ && server_) co_return Result{server_, std::nullopt};
    // Country and tunnel state are read before the first suspension, so the record describes the
    // moment of the request.
    const std::string oc = cc2(homeCountry_);
    const int tn = tunnelOn();
    const ChoiceSource fallback{"-", oc, "f", tn};
    std::optional<Result> chosen;
    try {
        std::vector<ServerModel> list = co_await links_.api().getBestServers(homeCountry_);
        const ChoiceSource record{cc2(links_.api().lastCc()), oc, "b", tn};
        std::vector<ServerModel> preferred = preferNotBlocked(list);
        std::vector<ServerModel> blocked;
        // Equal sizes mean that none or all are blocked. In the second case preferred already
        // holds them all, and collecting them again would list each server twice.
        if (preferred.size() != list.size())
            for (const auto& s : list)
                if (s.blockedHere) blocked.push_back(s);
        if (preferred.size() == 1) {
            // Taking a new number also stops an earlier race, still being finished, from
            // overwriting this list.
            ++bestListSeq_;
            std::vector<ServerModel> best = preferred;
            best.insert(best.end(), blocked.begin(), blocked.end());
            storeBestList(std::move(best), record);
            chosen = Result{preferred.front(), record};
        } else if (preferred.size() > 1) {
            std::vector<TcpTarget> targets;
            for (const auto& s : preferred) targets.push_back({s.ipAddress, kProbePort});
            TcpRace race(links_.clock(), links_.prober(), std::move(targets), kProbeTimeoutMs);
            // The number is taken before waiting, so a choice that starts during the race gets a
            // higher one and this race no longer stores its list.
            const int seq = ++bestListSeq_;
            std::optional<std::size_t> won = co_await race.winner();
            // Without a winner the backend's first server that is not blocked is used.
            const ServerModel pick = won ? preferred[*won] : preferred.front();
            // The servers measured so far are in their final order; the ones still
            // running follow in the backend's order until their probes end.
            std::vector<int> soFar;
            for (const auto& t : race.known()) soFar.push_back(t.value_or(kNoAnswerMs));
            if (seq == bestListSeq_) storeBestList(racedBestList(preferred, soFar, blocked), record);
            // The caller gets its server as soon as the race has a winner; the remaining probes
            // finish in the background, with bestListDone_ holding that work.
            bestListDone_ = SharedResult<void>(finishBestList(race, preferred, blocked, record, seq));
            chosen = Result{pick, record};
        }
    } catch (...) {
        chosen.reset();
    }
    if (chosen) co_return *chosen;
    // Reached on an exception or an empty answer. The stored best list stays untouched, and the
    // pick is empty if no servers are loaded either.
    co_return Result{pickServer(), fallback};
}

// times runs parallel to raced by index. Times of 40, 90 and 25 for A, B and C give C, A, B, with
// the blocked servers after them.
std::vector<ServerModel> ServerCatalogue::racedBestList(const std::vector<ServerModel>& raced, const std::vector<int>& times,
                                                 const std::vector<ServerModel>& blocked) {
    std::vector<ServerModel> best;
    for (std::size_t i : raceOrder(times)) best.push_back(raced[i]);
    best.insert(best.end(), blocked.begin(), blocked.end());
    return best;
}

// Everything is passed by value because this coroutine can outlive the chooseBest call that
// started it.
Task<void> ServerCatalogue::finishBestList(TcpRace race, std::vector<ServerModel> raced, std::vector<ServerModel> blocked,
                                     ChoiceSource record, int seq) {
    std::vector<int> times = co_await race.times();
    // A later choice has stored its own list meanwhile: it wins.
    if (seq == bestListSeq_) storeBestList(racedBestList(raced, times, blocked), std::move(record));
}

Task<void> ServerCatalogue::prewarmBest() {
    // Only one run at a time, and none for a manual choice. Exceptions are swallowed below so that
    // the flag is always lowered again.
    if (prewarming_ || !autoOptimal_) co_return;
    prewarming_ = true;
    try {
        auto r = co_await chooseBest();
        if (r.first) {
            prewarmServer_ = r.first;
            prewarmAt_ = now();
            prewarmSource_ = r.second;
        }
    } catch (...) {
    }
    prewarming_ = false;
}

// ---- Optimal list ----

Task<std::vector<OptimalServer>> ServerCatalogue::measureOptimal(bool force) {
    const bool cached = optimalCache_.has_value() && optimalAt_.has_value();
    // Both sides are cut to whole seconds before comparing, so an age of 59,999 ms counts as 59.
    // Passing force skips this check but still allows the old list as a fallback.
    if (!force && cached && (now() - *optimalAt_) / 1000 < kOptimalCacheMs / 1000) co_return std::vector<OptimalServer>(*optimalCache_);
    const std::string oc = cc2(homeCountry_);
    const int tn = tunnelOn();
    ChoiceSource record = manualSource();
    record.tn = tn;
    std::vector<ServerModel> list;
    bool failed = false;
    try {
        // An empty answer from withTimeout means the time ran out and is handled like an
        // exception.
        std::optional<std::vector<ServerModel>> answer =
            co_await withTimeout(links_.clock(), links_.api().getOptimalList(homeCountry_), kOptimalListMs);
        if (answer)
            list = std::move(*answer);
        else
            failed = true;
    } catch (...) {
        failed = true;
    }
    if (failed) {
        // An earlier measurement is preferred to the plain server list, whatever its age. Its time
        // stamp is not renewed, so the next call asks the backend again.
        if (cached) co_return std::vector<OptimalServer>(*optimalCache_);
        list = servers_;
        record.src = std::string(1, 'f');
    }
    if (!failed) record.src = std::string(1, 'b');
    if (list.empty()) {
        if (cached) co_return std::vector<OptimalServer>(*optimalCache_);
        co_return std::vector<OptimalServer>{};
    }
    std::vector<OptimalServer> rows;
    // With the tunnel on nothing is probed: the rows keep the order of the list and carry 0 as
    // their time, which is not a measurement.
    if (links_.conn() == VpnConn::on) {
        for (auto& s : list) rows.push_back({s, 0});
    } else {
        std::vector<TcpTarget> targets;
        for (const auto& s : list) targets.push_back({s.ipAddress, kProbePort});
        std::vector<int> times = co_await raceTcp(links_.clock(), links_.prober(), std::move(targets), kProbeTimeoutMs);
        for (std::size_t i : raceOrder(times)) rows.push_back({list[i], times[i]});
    }
    // The stable partition moves blocked servers to the end without disturbing the order by time:
    // blocked A at 20 ms, B at 35 and C at 50 become B, C, A.
    std::stable_partition(rows.begin(), rows.end(), [](const OptimalServer& r) { return !r.server.blockedHere; });
    optimalCache_ = rows;
    optimalAt_ = now();
    optimalSource_ = record;
    co_return rows;
}

// ---- Manual choice, favourites, recent ----

void ServerCatalogue::selectLocation(ServerModel s) {
    // Both members are set because pickServer and chooseBest honour a manual choice only when the
    // flag is off and a server is present.
    autoOptimal_ = false;
    server_ = std::move(s);
    links_.notify();
}

void ServerCatalogue::setAutoOptimal() {
    autoOptimal_ = true;
    server_.reset();
    suggestOptimal_ = false;
    links_.notify();
}

Task<void> ServerCatalogue::toggleFavorite(std::string key) {
    // Remembered before the change, since it decides both the local edit and the matching backend
    // call after it.
    const bool was = favorites_.count(key) > 0;
    // Optimistic: the local change stays whatever the backend says.
    if (was)
        favorites_.erase(key);
    else
        favorites_.insert(key);
    links_.notify();
    try {
        if (was)
            co_await links_.api().removeFavorite(key);
        else
            co_await links_.api().addFavorite(key);
    } catch (...) {
    }
}

// Puts id first and drops its older entry, so a repeat moves up instead of appearing twice: a, b,
// c with c gives c, a, b. The size check drops the oldest ids beyond kMaxRecent.
std::vector<std::string> ServerCatalogue::withRecent(const std::vector<std::string>& ids, const std::string& id) {
    std::vector<std::string> out{id};
    for (const auto& x : ids) {
        if (out.size() >= kMaxRecent) break;
        if (x != id) out.push_back(x);
    }
    return out;
}

void ServerCatalogue::noteRecent(const ServerModel& s) {
    if (s.id.empty()) return;
    recentIds_ = withRecent(recentIds_, s.id);
    startQuietly(links_.saveRecent(recentIds_));
}

// Follows the order of the recent ids. An id that is not in the loaded list is skipped here but
// stays remembered, so it returns once a later list contains it.
std::vector<ServerModel> ServerCatalogue::recentServers() const {
    std::vector<ServerModel> out;
    for (const auto& id : recentIds_) {
        auto it = std::find_if(servers_.begin(), servers_.end(), [&](const ServerModel& s) { return s.id == id; });
        if (it != servers_.end()) out.push_back(*it);
    }
    return out;
}

// ---- Changes from the rest of the state ----

void ServerCatalogue::setRecentIds(std::vector<std::string> ids) {
    recentIds_ = std::move(ids);
    // Cutting the tail keeps the newest ids, as the list is ordered newest first.
    if (recentIds_.size() > kMaxRecent) recentIds_.resize(kMaxRecent);
}

// Keeps a refused server from being picked again through the manual choice, which falls back to
// automatic, or through the prewarmed one. It does not notify; that is left to the caller.
void ServerCatalogue::dropRefused(const std::optional<ServerModel>& refused) {
    if (!refused) return;
    if (!autoOptimal_ && server_ && server_->id == refused->id) {
        autoOptimal_ = true;
        server_.reset();
    }
    if (prewarmServer_ && prewarmServer_->id == refused->id) {
        prewarmServer_.reset();
        prewarmAt_.reset();
        prewarmSource_.reset();
    }
}

// The running load is not cancelled, only detached, so that the next loadServers starts afresh.
// The old load discards its answer only if the account epoch has changed.
void ServerCatalogue::forgetLoad() {
    loadingServers_ = false;
    serversReloadPending_ = false;
    serversLoad_ = {};
}

// Only the server list and favourites are emptied; the best list, the optimal cache and the recent
// ids remain.
void ServerCatalogue::clearLists() {
    servers_.clear();
    favorites_.clear();
}

}  // namespace qx
