#pragma once
// The server catalogue of the application state: the server list, favourites and
// recent servers, the home network, the manual or optimal choice, and the best,
// prewarmed and optimal caches with the TCP race behind them. AppState owns it and
// forwards its operations; the catalogue reaches the rest only through its Links.
#include "base/async/Clock.h"
#include "base/async/Combinators.h"
#include "base/async/Task.h"
#include "app/core/models/ServerModel.h"
#include "app/core/state/AppPorts.h"
#include "app/core/state/AppTypes.h"
#include "app/core/state/TcpRace.h"
#include "app/core/telemetry/EventParams.h"
#include "app/core/util/Random.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace qx {

struct AppStateTestAccess;

class ServerCatalogue {
    friend struct AppStateTestAccess;

public:
    using TimeMs = std::int64_t;
    using Choice = std::pair<std::optional<ServerModel>, std::optional<ChoiceSource>>;

    static constexpr std::int64_t geoRetryDelay = 2'000;
    static constexpr int kProbePort = 8443;
    static constexpr std::int64_t kProbeTimeoutMs = 1'000;
    static constexpr std::int64_t kBestListFreshMs = 600'000;
    static constexpr std::int64_t kPrewarmFreshMs = 120'000;
    static constexpr std::int64_t kOptimalCacheMs = 60'000;
    static constexpr std::int64_t kOptimalListMs = 4'000;
    static constexpr std::size_t kMaxRecent = 3;

    // What the catalogue uses of the rest of the state, looked up on each use.
    struct Links {
        std::function<Clock&()> clock;
        std::function<Random&()> random;
        std::function<TcpProber&()> prober;
        std::function<AppBackend&()> api;
        std::function<Task<void>(std::vector<std::string>)> saveRecent;
        std::function<bool()> anonymous;     // the session is anonymous: no favourites
        std::function<VpnConn()> conn;       // what the connection machine shows
        std::function<bool()> noTunnelUp;    // no tunnel is up: the network seen is the person's own
        std::function<int()> accountEpoch;   // moves on with every sign-in, sign-out and expiry
        std::function<void()> notify;
        std::function<void(std::int64_t, std::function<void()>)> later;
        std::function<Task<void>()> loadNetMemory;
    };

    explicit ServerCatalogue(Links links);

    // ---- What the screens read ----
    const std::vector<ServerModel>& servers() const { return servers_; }
    const std::set<std::string>& favorites() const { return favorites_; }
    bool loadingServers() const { return loadingServers_; }
    bool serversNeedCountry() const { return serversNeedCountry_; }
    bool serversReloadPending() const { return serversReloadPending_; }
    const std::string& homeCountry() const { return homeCountry_; }
    const std::string& realIp() const { return realIp_; }
    const std::string& ip() const { return ip_; }
    const std::string& ipCountry() const { return ipCountry_; }
    bool autoOptimal() const { return autoOptimal_; }
    const std::optional<ServerModel>& server() const { return server_; }
    const ChoiceSource& choiceSource() const { return choiceSource_; }
    const std::optional<ServerModel>& prewarmServer() const { return prewarmServer_; }
    const std::optional<TimeMs>& prewarmAt() const { return prewarmAt_; }
    const std::optional<ChoiceSource>& prewarmSource() const { return prewarmSource_; }
    bool prewarming() const { return prewarming_; }
    const std::vector<ServerModel>& bestList() const { return bestList_; }
    const std::optional<TimeMs>& bestListAt() const { return bestListAt_; }
    const std::optional<ChoiceSource>& bestListSource() const { return bestListSource_; }
    const std::optional<std::vector<OptimalServer>>& optimalCache() const { return optimalCache_; }
    const std::optional<TimeMs>& optimalAt() const { return optimalAt_; }
    const std::optional<ChoiceSource>& optimalSource() const { return optimalSource_; }
    const std::vector<std::string>& recentIds() const { return recentIds_; }
    bool suggestOptimal() const { return suggestOptimal_; }
    // Ends once the latest race's full list is stored (invalid when no race ran).
    SharedResult<void> bestListDone() const { return bestListDone_; }

    // ---- Operations ----
    // While a load runs, waits for that load instead of starting another.
    Task<void> loadServers();
    Task<void> loadGeo(int lanThu = 0);
    Task<Choice> chooseBest();
    Task<void> prewarmBest();
    std::optional<ServerModel> pickServer();
    std::optional<ServerModel> pickInLoc(const std::string& locKey);
    Task<std::vector<OptimalServer>> measureOptimal(bool force);
    Task<int> probeRtt(std::string ipAddress);
    void selectLocation(ServerModel s);
    void setAutoOptimal();
    Task<void> toggleFavorite(std::string key);
    std::vector<ServerModel> recentServers() const;
    // Puts a connected server first in the recent list and stores the list.
    void noteRecent(const ServerModel& s);
    std::vector<ServerModel> freshBestList() const;
    void storeBestList(std::vector<ServerModel> list, ChoiceSource source);
    // The manual choice's source record.
    ChoiceSource manualSource() const;
    // The choice source and best-list figures of the usage events.
    EventParams sourceParams() const;

    static std::string cc2(const std::string& code);
    static std::vector<std::string> withRecent(const std::vector<std::string>& ids, const std::string& id);
    static std::vector<ServerModel> preferNotBlocked(const std::vector<ServerModel>& list);
    static std::vector<ServerModel> racedBestList(const std::vector<ServerModel>& raced, const std::vector<int>& times,
                                                  const std::vector<ServerModel>& blocked);

    // ---- Narrow changes the rest of the state makes ----
    void setServer(std::optional<ServerModel> s) { server_ = std::move(s); }
    void setChoiceSource(ChoiceSource c) { choiceSource_ = std::move(c); }
    void setSuggestOptimal(bool on) { suggestOptimal_ = on; }
    void setRecentIds(std::vector<std::string> ids);
    void clearIp() { ip_.clear(); }
    // A server the backend refused: no longer the manual choice, nor the prewarmed one.
    void dropRefused(const std::optional<ServerModel>& refused);
    // A new account: a load under way does not land, nothing waits to reload.
    void forgetLoad();
    // The lists of the previous account go.
    void clearLists();

private:
    Task<void> loadServersOnce(int epoch);
    // Stores the best list of a race once its last probe has ended.
    Task<void> finishBestList(TcpRace race, std::vector<ServerModel> raced, std::vector<ServerModel> blocked,
                              ChoiceSource record, int seq);
    std::optional<ServerModel> randomLeastLoaded(const std::vector<ServerModel>& list);
    TimeMs now() const { return links_.clock().nowMs(); }
    int tunnelOn() const { return links_.conn() == VpnConn::on ? 1 : 0; }

    Links links_;
    std::vector<ServerModel> servers_;
    std::set<std::string> favorites_;
    bool loadingServers_ = false;
    bool serversNeedCountry_ = false;
    bool serversReloadPending_ = false;
    std::string homeCountry_;
    std::string realIp_;
    std::string ip_;
    std::string ipCountry_;
    bool autoOptimal_ = true;
    std::optional<ServerModel> server_;
    ChoiceSource choiceSource_;
    std::optional<ServerModel> prewarmServer_;
    std::optional<TimeMs> prewarmAt_;
    std::optional<ChoiceSource> prewarmSource_;
    bool prewarming_ = false;
    std::vector<ServerModel> bestList_;
    std::optional<TimeMs> bestListAt_;
    std::optional<ChoiceSource> bestListSource_;
    std::optional<std::vector<OptimalServer>> optimalCache_;
    std::optional<TimeMs> optimalAt_;
    std::optional<ChoiceSource> optimalSource_;
    std::vector<std::string> recentIds_;
    bool suggestOptimal_ = false;
    SharedResult<void> serversLoad_;
    int bestListSeq_ = 0;              // one per best-server choice; the latest stores its list
    SharedResult<void> bestListDone_;  // the latest race's list is stored
};

}  // namespace qx
