// The routing and settings choices: their start-up values and persistence, the
// game catalogue and the routes a connect hands the tunnel, the remote
// configuration, and the prefetch and network memories.
#include "app/core/state/RoutingSettings.h"

#include "base/async/Combinators.h"
#include "app/core/config/AppVersion.h"
#include "app/core/config/Deployment.h"
#include "app/core/i18n/DeviceLang.h"
#include "app/core/i18n/Languages.h"
#include "base/log/DebugLog.h"
#include "app/core/state/AppStateText.h"
#include "app/core/state/ConnectRules.h"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace qx {

using namespace state_text;
using Json = nlohmann::json;

namespace {

// A std::set is ordered and free of duplicates, so the same choice gives the same list whatever
// order it was made in.
std::vector<std::string> asList(const std::set<std::string>& s) { return {s.begin(), s.end()}; }

// Only web addresses are taken from the remote configuration: another scheme
// could make the launcher or the web view open a local file or start a program.
bool isWebUrl(const std::string& url) {
    const std::string l = lower(url);
    return l.rfind("https://", 0) == 0 || l.rfind("http://", 0) == 0;
}

}  // namespace

// Network memory bound to the store's qx_netmem operations.
class RoutingSettings::NetMemStore final : public KeyStringStore {
public:
    // Adapts one fixed slot of the token store to the key and value interface. The key is ignored
    // in all three operations, so two keys would share the same value.
    explicit NetMemStore(SecureTokenStore::Ptr store) : store_(std::move(store)) {}
    Task<std::optional<std::string>> read(std::string) override { return store_->getNetMem(); }
    Task<void> save(std::string, std::string value) override { return store_->saveNetMem(std::move(value)); }
    Task<void> remove(std::string) override { return store_->clearNetMem(); }

private:
    SecureTokenStore::Ptr store_;
};

// gen and changed are callbacks into the owner, which must outlive this object. The browser home
// starts with the deployment's value, so it is usable before any remote configuration arrives.
RoutingSettings::RoutingSettings(Ports ports, std::function<int()> gen, std::function<void()> changed)
    : ports_(std::move(ports)), gen_(std::move(gen)), changed_(std::move(changed)) {
    browserHome_ = Deployment::current().browserHome;
}

// Defined here rather than in the header because NetMemStore is complete only in this file, and
// destroying a unique_ptr needs the complete type.
RoutingSettings::~RoutingSettings() = default;

PrefetchQgx& RoutingSettings::prefetch() {
    // Built on first use. The callback captures this and reads the generation on each call, so the
    // prefetch sees the current value and not the one from its creation.
    if (!prefetch_)
        prefetch_ = std::make_unique<PrefetchQgx>([this] { return gen_(); },
                                                  [](const std::string& m) { debugLine("QXNOI prefetch " + m); });
    return *prefetch_;
}

NetMemory& RoutingSettings::netMemory() {
    if (!netMem_) {
        // The store adapter must exist first, because NetMemory is given a reference to it and not
        // ownership.
        netMemStore_ = std::make_unique<NetMemStore>(ports_.store);
        netMem_ = std::make_unique<NetMemory>(*netMemStore_);
    }
    return *netMem_;
}

// ---- Start-up ----

Task<void> RoutingSettings::restoreLang() {
    std::optional<std::string> saved = co_await ports_.store->getLang();
    std::string code;
    // The order is the saved language, then the device's, then English. A saved code that is no
    // longer a known language is treated as if none were saved.
    if (saved && isLangCode(*saved))
        code = *saved;
    else
        code = ports_.deviceLang ? ports_.deviceLang() : std::string(deviceLang());
    if (!isLangCode(code)) code = "en";
    setGLang(code);
    lang_ = code;
}

Task<void> RoutingSettings::restore() {
    SecureTokenStore& store = *ports_.store;
    killSwitch_ = co_await store.getKill();
    adBlock_ = co_await store.getAdBlock();
    proto_ = co_await store.getProto();
    gameMode_ = co_await store.getGameMode();
    std::vector<std::string> games = co_await store.getGameIds();
    gameIds_ = std::set<std::string>(games.begin(), games.end());
    perApp_ = co_await store.getPerApp();
    std::vector<std::string> exes = co_await store.getPerAppExe();
    perAppExes_ = std::set<std::string>(exes.begin(), exes.end());

    // Game mode and per-app routing exclude each other; per-app wins.
    if (gameMode_ && perApp_) {
        // Memory is corrected before the writes. If a write fails, the error is dropped: this
        // session already has the right values, and the same repair runs at the next start.
        gameMode_ = false;
        try {
            co_await store.saveGameMode(false, asList(gameIds_));
            co_await store.savePerApp(true, asList(perAppExes_));
        } catch (...) {
        }
    }

    autoConnect_ = co_await store.getAutoConn();
}

// ---- Remote configuration ----

void RoutingSettings::applyRemoteConfig(const Json& cfg) {
    const Json& ab = member(cfg, "adblock");
    const Json& enabled = member(ab, "enabled");
    // Off needs an explicit false. A missing field or one of another type, such as the text
    // "false", leaves ad blocking enabled.
    adblockEnabled_ = !(enabled.is_boolean() && !enabled.get<bool>());
    std::vector<std::string> urls;
    const Json& list = member(ab, "urls");
    if (list.is_array())
        for (const Json& item : list) {
            std::string t = textOf(item);
            if (!t.empty()) urls.push_back(std::move(t));
        }
    // The whole list is replaced, so a configuration without addresses clears the earlier ones.
    adblockUrls_ = std::move(urls);

    const Json& home = member(cfg, "browserHome");
    const std::string h = home.is_string() ? trim(home.get<std::string>()) : std::string();
    // An empty, non-text or non-web value returns to the deployment's page instead of keeping the
    // last remote one.
    browserHome_ = h.empty() || !isWebUrl(h) ? Deployment::current().browserHome : h;

    const Json& md = member(cfg, "maxDevices");
    long long devices = 0;
    if (md.is_number_integer()) {
        devices = md.get<long long>();
    } else if (md.is_number()) {
        const double d = md.get<double>();
        // Drops the fraction, so 5.9 becomes 5. The finite and size tests come before the cast
        // because converting NaN or a value out of range to an integer is undefined behaviour.
        if (std::isfinite(d) && std::fabs(d) < 1e9) devices = static_cast<long long>(std::trunc(d));
    } else {
        devices = parseInt(textOf(md)).value_or(0);
    }
    // Zero, a negative number or one too large for int leaves the previous limit in place.
    if (devices > 0 && devices <= std::numeric_limits<int>::max()) maxDevices_ = static_cast<int>(devices);

    const Json& win = member(member(cfg, "appUpdate"), "windows");
    minVersion_ = trim(textOf(member(win, "min")));
    const Json& url = member(win, "url");
    // Stored without a scheme test; storeUrl makes that test before it uses the address.
    updateUrl_ = url.is_string() ? trim(url.get<std::string>()) : std::string();
}

// Compares by number, part by part: 1.10.0 is not below 1.9.5, because 10 is greater than 9,
// although a text comparison would say so. Equal versions are not below.
bool RoutingSettings::versionBelow(const std::string& app, const std::string& min) {
    auto parts = [](const std::string& v) {
        std::vector<long long> out;
        std::size_t start = 0;
        while (out.size() < 3) {
            const std::size_t dot = v.find('.', start);
            const std::string part = v.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
            out.push_back(parseInt(trim(part)).value_or(0));
            if (dot == std::string::npos) break;
            start = dot + 1;
        }
        // Pads short versions with zeros, which makes 1.2 equal to 1.2.0 and keeps the index loop
        // below within bounds.
        out.resize(3, 0);
        return out;
    };
    const auto a = parts(app);
    const auto m = parts(min);
    for (int i = 0; i < 3; ++i)
        if (a[i] != m[i]) return a[i] < m[i];
    return false;
}

bool RoutingSettings::mustUpdate() const {
    // An empty minimum means that none was set, so no update is forced.
    if (minVersion_.empty()) return false;
    return versionBelow(std::string(kAppVersion), minVersion_);
}

std::string RoutingSettings::storeUrl() const {
    // Falls back to the deployment's download address when the remote one is missing or is not a
    // web address.
    if (!updateUrl_.empty() && isWebUrl(updateUrl_)) return updateUrl_;
    return "https://" + Deployment::current().webHost + "/downloads/Quorvex-Setup.exe";
}

// ---- Game catalogue ----

Task<GameProfiles> RoutingSettings::loadGameCatalog() {
    // Three sources are tried and the first one that is not empty wins: the server's catalogue,
    // the stored copy, then the built-in one. A failure in one source is caught on its own, so it
    // cannot stop the others.
    std::optional<GameProfiles> stored;
    try {
        std::optional<std::string> textStored = co_await ports_.store->getGameCatalog();
        stored = GameProfiles::parse(textStored.value_or(std::string()));
    } catch (...) {
        stored.reset();
    }
    std::optional<GameProfiles> remote;
    try {
        // Sends the version already held, so that the server can answer "notModified" instead of
        // the whole catalogue; 0 stands for holding none.
        const int version = stored ? stored->version : 0;
        std::optional<nlohmann::json> answer =
            co_await withTimeout(*ports_.clock, ports_.api->getGameCatalogRaw(version), 2'000);
        if (answer) {
            const nlohmann::json& a = *answer;
            auto nm = a.is_object() ? a.find("notModified") : a.end();
            if (a.is_object() && nm != a.end() && nm->is_boolean() && nm->get<bool>()) {
                // The stored copy is confirmed as current and stands in for the remote one, with
                // nothing written back.
                remote = stored;
            } else {
                const std::string raw = a.dump();
                GameProfiles parsed = GameProfiles::parse(raw);
                // An empty result is neither saved nor chosen, so a bad answer cannot overwrite a
                // good stored catalogue.
                if (!parsed.isEmpty()) {
                    // Saved before it is taken over: if the write throws, remote stays empty and
                    // the stored or built-in catalogue is used.
                    co_await ports_.store->saveGameCatalog(raw);
                    remote = std::move(parsed);
                }
            }
        }
    } catch (...) {
        remote.reset();
    }
    GameProfiles builtin;
    try {
        builtin = co_await ports_.probes->loadBuiltinCatalog();
    } catch (...) {
    }
    GameProfiles chosen;
    if (remote && !remote->isEmpty())
        chosen = *remote;
    else if (stored && !stored->isEmpty())
        chosen = *stored;
    else
        chosen = builtin;
    // An empty choice leaves the catalogue in memory and its time untouched, so it remains stale
    // and the next gameTunnelRoutes call loads again.
    if (!chosen.isEmpty()) {
        gameCatalog_ = chosen;
        gameCatalogAt_ = now();
    }
    co_return chosen;
}

// Stale after more than 10 minutes (600,000 ms), or when nothing has been loaded yet.
bool RoutingSettings::gameCatalogStale() const { return !gameCatalogAt_ || now() - *gameCatalogAt_ > 600'000; }

// ---- Decision state ----

bool RoutingSettings::gameRouteFresh() const {
    // Counts whole seconds, so a decision is fresh at 599,999 ms and no longer at 600,000 ms. It
    // needs its time as well, which beginGameRoute clears.
    return gameRoute_ && gameRouteAt_ && (now() - *gameRouteAt_) / 1000 < 600;
}

bool RoutingSettings::gameRouteFor(const std::string& serverId) const {
    return gameRoute_ && gameRoute_->server && gameRoute_->server->id == serverId;
}

std::vector<std::string> RoutingSettings::tunnelGameIds(const std::string& serverId, bool autoOptimal) const {
    std::vector<std::string> all = asList(gameIds_);
    // Leaving games out of the tunnel needs an automatic server choice, no request to keep them
    // in, and a fresh decision made for this very server. Otherwise every selected game goes
    // through the tunnel.
    if (!(autoOptimal && !keepGamesInTunnel_ && gameRouteFresh() && gameRouteFor(serverId))) return all;
    std::vector<std::string> out;
    for (const auto& id : all) {
        const GameChoice* c = gameRoute_->choices.find(id);
        // A game the decision says nothing about stays in the tunnel; one must be marked as direct
        // to be left out.
        if (!c || c->tunnel) out.push_back(id);
    }
    // With games a and b and b direct, the result is a alone. If both are direct, the list would
    // be empty, so both are returned instead.
    return out.empty() ? all : out;
}

std::vector<std::string> RoutingSettings::currentPerApp() const {
    // Per-app mode without a chosen program gives the same empty list as the mode switched off.
    if (perApp_ && !perAppExes_.empty()) return asList(perAppExes_);
    return {};
}

bool RoutingSettings::chiDiThang(bool keepInTunnel, const std::optional<GameRouteDecision>& decision,
                                 const std::string& serverId, bool automatic, bool fresh) {
    // Depends on its arguments alone. The decision must belong to this server and hold at least
    // one choice, so an empty decision does not count as all games going direct.
    return automatic && !keepInTunnel && fresh && decision && decision->server && decision->server->id == serverId &&
           !decision->choices.empty() && !decision->anyTunnel();
}

std::string RoutingSettings::winProto() const {
    // chiaDuongHam() outranks the user's choice: while it holds, the answer is WireGuard whatever
    // proto_ says. Otherwise every value except "wireguard", "auto" included, gives quorguardx.
    if (chiaDuongHam() || proto_ == "wireguard") return "wireguard";
    return "quorguardx";
}

Task<RoutingSettings::GameRoutes> RoutingSettings::gameTunnelRoutes(std::string serverId, bool autoOptimal) {
    if (!gameMode_ || gameIds_.empty()) co_return GameRoutes{};
    GameProfiles catalog;
    // Uses the catalogue in memory while it is less than about 10 minutes old, so most reconnects
    // need no request.
    if (gameCatalogStale() || !gameCatalog_)
        catalog = co_await loadGameCatalog();
    else
        catalog = *gameCatalog_;
    if (catalog.isEmpty()) {
        // No source had a catalogue. The flag and the notification let the owner show this, and
        // the connect goes on with empty routes.
        noGameRoute_ = true;
        changed_();
        co_return GameRoutes{};
    }
    const std::vector<std::string> ids = tunnelGameIds(serverId, autoOptimal);
    GameRoutes out{catalog.cidrsFor(ids), catalog.processesFor(ids)};
    // True when games were asked for but the catalogue knows neither addresses nor processes for
    // them; an empty selection is not a failure.
    const bool none = out.first.empty() && out.second.empty() && !ids.empty();
    // Notifies on a change of the flag alone, so repeated connects with the same outcome do not
    // trigger redraws.
    if (none != noGameRoute_) {
        noGameRoute_ = none;
        changed_();
    }
    co_return out;
}

int RoutingSettings::beginGameRoute() {
    // Each decision gets a new number. A caller that compares its token with the counter when its
    // measurement ends can tell whether a newer request has replaced it.
    const int token = ++gameRouteToken_;
    // With the time cleared, the old decision is not fresh until storeGameRoute sets a new one,
    // although its content stays readable.
    gameRouteAt_.reset();
    return token;
}

void RoutingSettings::storeGameRoute(GameRouteDecision decision, TimeMs at, bool automatic) {
    gameRoute_ = std::move(decision);
    // The caller passes the time, and the 10 minutes of gameRouteFresh count from it.
    gameRouteAt_ = at;
    gameRouteAuto_ = automatic;
}

void RoutingSettings::keepGamesInTunnelNow() {
    // Takes effect the next time tunnelGameIds runs, which then returns all games. A later
    // setGameMode that changes something clears it again.
    keepGamesInTunnel_ = true;
    gamesDirectNotice_ = false;
}

// ---- Setters ----

Task<RoutingSettings::Change> RoutingSettings::setGameMode(bool on, std::set<std::string> ids) {
    const bool changed = on != gameMode_ || !cungTap(ids, gameIds_);
    // Worked out before the members are overwritten, because it compares the old selection and
    // switch with the new ones.
    const bool reconnect = canThietLapLai(gameIds_, gameMode_, ids, on);
    if (!changed) co_return Change{};
    bool newGame = on;
    bool newPerApp = perApp_;
    if (on && perApp_) {
        // The two routings exclude each other.
        if (gameMode_) {
            // Both switches were already on, so per-app keeps its place, as in restore. Otherwise
            // the newly requested game mode wins and per-app goes off.
            newGame = false;
        } else {
            newPerApp = false;
        }
    }
    const bool perAppChanged = newPerApp != perApp_;
    // Both switches change before the first await, so no reader sees them both on.
    gameMode_ = newGame;
    if (perAppChanged) perApp_ = newPerApp;
    gameIds_ = ids;
    // The decision was made for the previous selection, so it is dropped together with the user's
    // answers to it.
    gameRoute_.reset();
    gameRouteAt_.reset();
    keepGamesInTunnel_ = false;
    gamesDirectNotice_ = false;
    // Makes the token of a measurement still running out of date, so its result can be recognised
    // as belonging to the old selection.
    ++gameRouteToken_;
    // Both lists are copied before the first await, so a change made while a write is pending
    // cannot alter what this call saves.
    const std::vector<std::string> gameList = asList(gameIds_);
    const std::vector<std::string> appList = asList(perAppExes_);
    co_await ports_.store->saveGameMode(gameMode_, gameList);
    if (perAppChanged) co_await ports_.store->savePerApp(perApp_, appList);
    ports_.telemetry->event("game_mode",
                            EventParams{{"on", on ? 1 : 0}, {"games", static_cast<std::int64_t>(ids.size())}});
    co_return Change{true, reconnect};
}

Task<RoutingSettings::Change> RoutingSettings::setPerApp(bool on, std::set<std::string> exes) {
    // Same switch and same programs: nothing is saved, no event is sent and no reconnect is asked
    // for.
    if (on == perApp_ && cungTap(exes, perAppExes_)) co_return Change{};
    const bool newGame = on && gameMode_ ? false : gameMode_;
    const bool gameChanged = newGame != gameMode_;
    // Switching game mode off changes the routes by itself, so it asks for a reconnect even if the
    // program list alone would not.
    const bool reconnect = canThietLapLai(perAppExes_, perApp_, exes, on) || gameChanged;
    perApp_ = on;
    perAppExes_ = exes;
    // Follows perApp_ with no await between them, so no other task sees both modes on.
    if (gameChanged) gameMode_ = newGame;
    const std::vector<std::string> gameList = asList(gameIds_);
    const std::vector<std::string> appList = asList(perAppExes_);
    // Game mode is written first, and just when it changed, so the common case costs one write.
    if (gameChanged) co_await ports_.store->saveGameMode(gameMode_, gameList);
    co_await ports_.store->savePerApp(perApp_, appList);
    ports_.telemetry->event("per_app_mode",
                            EventParams{{"on", perApp_ ? 1 : 0}, {"apps", static_cast<std::int64_t>(exes.size())}});
    co_return Change{true, reconnect};
}

Task<RoutingSettings::Change> RoutingSettings::setProtocol(std::string p) {
    if (p == proto_) co_return Change{};
    proto_ = p;
    ports_.telemetry->event("protocol_switch", EventParams{{"proto", p}});
    co_await ports_.store->saveProto(p);
    // A protocol change asks for a reconnect without further tests, since a running tunnel was set
    // up with the old one.
    co_return Change{true, true};
}

Task<void> RoutingSettings::setKillSwitch(bool on) {
    // The value in memory changes before the write, so readers see it at once. If the write
    // throws, the value stays for this session and the event is not sent; setAdBlock and
    // setAutoConnectWin work the same way.
    killSwitch_ = on;
    co_await ports_.store->saveKill(on);
    ports_.telemetry->event("killswitch_toggle", EventParams{{"on", on ? 1 : 0}});
}

Task<void> RoutingSettings::setAdBlock(bool on) {
    adBlock_ = on;
    co_await ports_.store->saveAdBlock(on);
    ports_.telemetry->event("adblock_toggle", EventParams{{"on", on ? 1 : 0}});
}

Task<void> RoutingSettings::setLang(std::string code) {
    std::string result;
    if (code == "auto") {
        // Clears the saved code instead of storing the device's, so the next start follows the
        // device language even if it has changed by then.
        co_await ports_.store->clearLang();
        result = ports_.deviceLang ? ports_.deviceLang() : std::string(deviceLang());
        if (!isLangCode(result)) result = "en";
    } else {
        // Rejected before anything is written, so an unknown code leaves both the stored and the
        // current language as they were.
        if (!isLangCode(code)) throw std::invalid_argument("unknown language code: " + code);
        co_await ports_.store->saveLang(code);
        result = code;
    }
    // Set after the store has answered, so a failed write leaves the language unchanged. The
    // member and the global language are set together to keep them equal.
    lang_ = result;
    setGLang(result);
}

Task<void> RoutingSettings::setAutoConnectWin(bool on) {
    autoConnect_ = on;
    co_await ports_.store->saveAutoConn(on);
    ports_.telemetry->event("autoconnect_toggle", EventParams{{"on", on ? 1 : 0}});
}

}  // namespace qx
