// Server list, home network, best-server choice, optimal list, favourites and
// recent servers.
#include "app/core/async/Combinators.h"
#include "app/core/state/AppState.h"
#include "app/core/state/AppStateText.h"
#include "app/core/state/TcpRace.h"

#include <algorithm>
#include <limits>

namespace qx {

using namespace state_text;

namespace {
Task<void> loadNetMemory(NetMemory* memory) {
    NetMemory::Map m = co_await memory->_nap();
    (void)m;
}
}  // namespace

// ---- Server list ----

Task<void> AppState::loadServers() {
    if (loadingServers) {
        // Callers that reload before choosing again wait for the running load.
        if (serversLoad_.isValid() && !serversLoad_.isReady()) {
            SharedResult<void> running = serversLoad_;
            co_await running;
        }
        co_return;
    }
    SharedResult<void> mine(_loadServersOnce(accountEpoch_));
    if (!mine.isReady()) serversLoad_ = mine;
    co_await mine;
}

Task<void> AppState::_loadServersOnce(int epoch) {
    loadingServers = true;
    notify();
    const std::string cc = homeCountry;
    serversNeedCountry = cc.empty() && conn != VpnConn::off;
    try {
        std::vector<ServerModel> list = co_await api()->getServers(cc);
        if (epoch == accountEpoch_) servers = std::move(list);
    } catch (...) {
    }
    // A sign-out or another sign-in came in between: this answer is not the account's any more.
    if (epoch != accountEpoch_) co_return;
    if (!anonymous()) {
        try {
            std::vector<std::string> keys = co_await api()->getFavorites();
            if (epoch == accountEpoch_) favorites = std::set<std::string>(keys.begin(), keys.end());
        } catch (...) {
        }
        if (epoch != accountEpoch_) co_return;
    }
    loadingServers = false;
    serversLoad_ = {};
    notify();
    if (serversReloadPending && !homeCountry.empty()) {
        serversReloadPending = false;
        _later(0, [this] { _quiet(loadServers()); });
    } else if (conn == VpnConn::off && !servers.empty()) {
        _quiet(prewarmBest());
    }
}

// ---- Home network ----

Task<void> AppState::loadGeo(int lanThu) {
    const bool wasOn = conn == VpnConn::on;
    GeoIp geo = co_await api()->getGeoIp();
    if (!geo.ip.empty()) {
        try {
            co_await loadNetMemory(&netMemory());
        } catch (...) {
        }
    }
    const bool onNow = conn == VpnConn::on;
    if (onNow != wasOn || geo.ip.empty()) co_return;
    if (wasOn && geo.ip == realIp) {
        // The answer still shows the own address: the tunnel's route is not used yet.
        if (lanThu < 4) {
            co_await delay(*clock_, geoRetryDelay * (lanThu + 1));
            if (conn == VpnConn::on) co_await loadGeo(lanThu + 1);
        }
        co_return;
    }
    ip = geo.ip;
    ipCountry = geo.countryCode;
    if (!wasOn) {
        realIp = geo.ip;
        if (!geo.countryCode.empty()) homeCountry = geo.countryCode;
        if (serversNeedCountry && !homeCountry.empty()) {
            if (loadingServers)
                serversReloadPending = true;
            else
                _quiet(loadServers());
        }
    }
    notify();
}

// ---- Choice helpers ----

std::string AppState::_cc2(const std::string& code) {
    const std::string c = upper(trim(code));
    if (c.size() == 2 && c[0] >= 'A' && c[0] <= 'Z' && c[1] >= 'A' && c[1] <= 'Z') return c;
    return "-";
}

ChoiceSource AppState::_nguonTay() const { return ChoiceSource{"-", _cc2(homeCountry), "m", 0}; }

std::vector<ServerModel> AppState::uuTienKhongChan(const std::vector<ServerModel>& list) {
    std::vector<ServerModel> out;
    for (const auto& s : list)
        if (!s.blockedHere) out.push_back(s);
    return out.empty() ? list : out;
}

std::optional<ServerModel> AppState::_randomLeastLoaded(const std::vector<ServerModel>& list) {
    if (list.empty()) return std::nullopt;
    int least = std::numeric_limits<int>::max();
    for (const auto& s : list) least = std::min(least, s.load);
    std::vector<const ServerModel*> ties;
    for (const auto& s : list)
        if (s.load == least) ties.push_back(&s);
    return *ties[random_->below(static_cast<std::uint32_t>(ties.size()))];
}

std::optional<ServerModel> AppState::pickServer() {
    if (!autoOptimal && server) return server;
    return _randomLeastLoaded(uuTienKhongChan(servers));
}

std::optional<ServerModel> AppState::pickInLoc(const std::string& locKey) {
    std::vector<ServerModel> inLoc;
    for (const auto& s : servers)
        if (s.locKey() == locKey) inLoc.push_back(s);
    return _randomLeastLoaded(uuTienKhongChan(inLoc));
}

Task<int> AppState::probeRtt(std::string ipAddress) {
    std::vector<TcpTarget> one;
    one.push_back(TcpTarget{std::move(ipAddress), kProbePort});
    std::vector<int> t = co_await raceTcp(*clock_, prober(), std::move(one), kProbeTimeoutMs);
    co_return t.front();
}

void AppState::_ghiDsBest(std::vector<ServerModel> list, ChoiceSource source) {
    bestList = std::move(list);
    bestListAt = now();
    bestListSource = std::move(source);
}

std::vector<ServerModel> AppState::_dsBestTuoi() const {
    if (bestListAt && now() - *bestListAt <= kBestListFreshMs) return bestList;
    return {};
}

EventParams AppState::nguonDsThamSo() const {
    int blocked = 0;
    for (const auto& s : bestList)
        if (s.blockedHere) ++blocked;
    std::int64_t age = -1;
    if (bestListAt) age = std::max<std::int64_t>(0, now() - *bestListAt) / 1000 / 10 * 10;
    EventParams p = EventParams::object();
    p["src"] = choiceSource.src;
    p["oc"] = choiceSource.oc;
    p["cc"] = choiceSource.cc;
    p["tn"] = choiceSource.tn;
    p["bh"] = blocked;
    p["nb"] = static_cast<std::int64_t>(bestList.size());
    p["ag"] = age;
    return p;
}

// ---- Best server ----

Task<std::pair<std::optional<ServerModel>, std::optional<ChoiceSource>>> AppState::_chonBest() {
    using Result = std::pair<std::optional<ServerModel>, std::optional<ChoiceSource>>;
    if (!autoOptimal && server) co_return Result{server, std::nullopt};
    const std::string oc = _cc2(homeCountry);
    const int tn = _tnNay();
    const ChoiceSource fallback{"-", oc, "f", tn};
    std::optional<Result> chosen;
    try {
        std::vector<ServerModel> list = co_await api()->getBestServers(homeCountry);
        const ChoiceSource record{_cc2(api()->lastCc()), oc, "b", tn};
        std::vector<ServerModel> preferred = uuTienKhongChan(list);
        std::vector<ServerModel> blocked;
        if (preferred.size() != list.size())
            for (const auto& s : list)
                if (s.blockedHere) blocked.push_back(s);
        if (preferred.size() == 1) {
            ++bestListSeq_;
            std::vector<ServerModel> best = preferred;
            best.insert(best.end(), blocked.begin(), blocked.end());
            _ghiDsBest(std::move(best), record);
            chosen = Result{preferred.front(), record};
        } else if (preferred.size() > 1) {
            std::vector<TcpTarget> targets;
            for (const auto& s : preferred) targets.push_back({s.ipAddress, kProbePort});
            TcpRace race(*clock_, prober(), std::move(targets), kProbeTimeoutMs);
            const int seq = ++bestListSeq_;
            std::optional<std::size_t> won = co_await race.winner();
            const ServerModel pick = won ? preferred[*won] : preferred.front();
            // The servers measured so far are in their final order; the ones still
            // running follow in the backend's order until their probes end.
            std::vector<int> soFar;
            for (const auto& t : race.known()) soFar.push_back(t.value_or(kNoAnswerMs));
            if (seq == bestListSeq_) _ghiDsBest(racedBestList(preferred, soFar, blocked), record);
            bestListDone_ = SharedResult<void>(_finishBestList(race, preferred, blocked, record, seq));
            chosen = Result{pick, record};
        }
    } catch (...) {
        chosen.reset();
    }
    if (chosen) co_return *chosen;
    co_return Result{pickServer(), fallback};
}

std::vector<ServerModel> AppState::racedBestList(const std::vector<ServerModel>& raced, const std::vector<int>& times,
                                                 const std::vector<ServerModel>& blocked) {
    std::vector<ServerModel> best;
    for (std::size_t i : raceOrder(times)) best.push_back(raced[i]);
    best.insert(best.end(), blocked.begin(), blocked.end());
    return best;
}

Task<void> AppState::_finishBestList(TcpRace race, std::vector<ServerModel> raced, std::vector<ServerModel> blocked,
                                     ChoiceSource record, int seq) {
    std::vector<int> times = co_await race.times();
    // A later choice has stored its own list meanwhile: it wins.
    if (seq == bestListSeq_) _ghiDsBest(racedBestList(raced, times, blocked), std::move(record));
}

Task<std::pair<std::optional<ServerModel>, std::optional<ChoiceSource>>> AppState::_chonBestCoNguon() {
    auto r = co_await _chonBest();
    co_return r;
}

Task<std::optional<ServerModel>> AppState::pickBestServer() {
    auto r = co_await _chonBest();
    co_return r.first;
}

Task<void> AppState::prewarmBest() {
    if (prewarming || !autoOptimal) co_return;
    prewarming = true;
    try {
        auto r = co_await _chonBestCoNguon();
        if (r.first) {
            prewarmServer = r.first;
            prewarmAt = now();
            prewarmSource = r.second;
        }
    } catch (...) {
    }
    prewarming = false;
}

// ---- Optimal list ----

Task<std::vector<OptimalServer>> AppState::measureOptimal(bool force) {
    const bool cached = optimalCache.has_value() && optimalAt.has_value();
    if (!force && cached && (now() - *optimalAt) / 1000 < kOptimalCacheMs / 1000) co_return std::vector<OptimalServer>(*optimalCache);
    const std::string oc = _cc2(homeCountry);
    const int tn = _tnNay();
    ChoiceSource record = _nguonTay();
    record.tn = tn;
    std::vector<ServerModel> list;
    bool failed = false;
    try {
        std::optional<std::vector<ServerModel>> answer =
            co_await withTimeout(*clock_, api()->getOptimalList(homeCountry), kOptimalListMs);
        if (answer)
            list = std::move(*answer);
        else
            failed = true;
    } catch (...) {
        failed = true;
    }
    if (failed) {
        if (cached) co_return std::vector<OptimalServer>(*optimalCache);
        list = servers;
        record.src = std::string(1, 'f');
    }
    if (!failed) record.src = std::string(1, 'b');
    if (list.empty()) {
        if (cached) co_return std::vector<OptimalServer>(*optimalCache);
        co_return std::vector<OptimalServer>{};
    }
    std::vector<OptimalServer> rows;
    if (conn == VpnConn::on) {
        for (auto& s : list) rows.push_back({s, 0});
    } else {
        std::vector<TcpTarget> targets;
        for (const auto& s : list) targets.push_back({s.ipAddress, kProbePort});
        std::vector<int> times = co_await raceTcp(*clock_, prober(), std::move(targets), kProbeTimeoutMs);
        for (std::size_t i : raceOrder(times)) rows.push_back({list[i], times[i]});
    }
    std::stable_partition(rows.begin(), rows.end(), [](const OptimalServer& r) { return !r.server.blockedHere; });
    optimalCache = rows;
    optimalAt = now();
    optimalSource = record;
    co_return rows;
}

// ---- Manual choice, favourites, recent ----

void AppState::selectLocation(ServerModel s) {
    autoOptimal = false;
    server = std::move(s);
    notify();
}

void AppState::setAutoOptimal() {
    autoOptimal = true;
    server.reset();
    suggestOptimal = false;
    notify();
}

Task<void> AppState::toggleFavorite(std::string key) {
    const bool was = favorites.count(key) > 0;
    // Optimistic: the local change stays whatever the backend says.
    if (was)
        favorites.erase(key);
    else
        favorites.insert(key);
    notify();
    try {
        if (was)
            co_await api()->removeFavorite(key);
        else
            co_await api()->addFavorite(key);
    } catch (...) {
    }
}

std::vector<std::string> AppState::themGanDay(const std::vector<std::string>& ids, const std::string& id) {
    std::vector<std::string> out{id};
    for (const auto& x : ids) {
        if (out.size() >= kMaxRecent) break;
        if (x != id) out.push_back(x);
    }
    return out;
}

void AppState::_ghiGanDay(const ServerModel& s) {
    if (s.id.empty()) return;
    recentIds = themGanDay(recentIds, s.id);
    _quiet(store()->saveRecentServers(recentIds));
}

std::vector<ServerModel> AppState::recentServers() const {
    std::vector<ServerModel> out;
    for (const auto& id : recentIds) {
        auto it = std::find_if(servers.begin(), servers.end(), [&](const ServerModel& s) { return s.id == id; });
        if (it != servers.end()) out.push_back(*it);
    }
    return out;
}

}  // namespace qx
