/*
 * Connects the application state's ports to the concrete client, probes, analytics and tunnel.
 * Most methods pass their arguments straight on; the TCP prober also checks its input and converts
 * units, and the sign-in and push classes fail on purpose. realAppDeps ties it together: it fills
 * an AppDeps with factories for the store, client and tunnel, which run when they are called, and
 * with shared objects for the rest, which are built at once.
 */
#include "app/core/state/RealAdapters.h"

#include "app/core/game/LatencyProbes.h"
#include "app/core/i18n/DeviceLang.h"
#include "app/core/i18n/Translate.h"
#include "base/log/DebugLog.h"
#include "app/core/state/AppTypes.h"
#include "app/core/state/NetworkAdapters.h"
#include "app/core/telemetry/Analytics.h"

#include <stdexcept>

namespace qx {

// Replaces all four callbacks together, so a hook left empty in the argument also clears the one
// set before.
void ApiBackend::setHooks(BackendHooks hooks) {
    api_->onSessionLost = std::move(hooks.onSessionLost);
    api_->isAnonymous = std::move(hooks.isAnonymous);
    api_->readServersCache = std::move(hooks.readServersCache);
    api_->saveServersCache = std::move(hooks.saveServersCache);
}

// ---- TCP prober ----

Task<int> QtTcpProber::connectMs(std::string host, int port, std::int64_t timeoutMs) {
    // A port outside 1 to 65535 or an empty host is reported as no answer, without opening a
    // socket.
    if (port <= 0 || port > 65535 || host.empty()) co_return kNoAnswerMs;
    const std::optional<std::int64_t> us = co_await timeTcpConnectUs(std::move(host), port, timeoutMs, clock_);
    if (!us) co_return kNoAnswerMs;
    // Rounds microseconds to the nearest millisecond: 1,499 us gives 1 and 1,500 us gives 2.
    const std::int64_t ms = (*us + 500) / 1000;
    // Rounding can lift a late answer up to the limit. With a limit of 1000 ms, 999,600 us becomes
    // 1000 and counts as no answer, so a returned time is below the limit.
    co_return ms >= timeoutMs ? kNoAnswerMs : static_cast<int>(ms);
}

// ---- Game and network probes ----

Task<std::optional<double>> RealNetProbes::tcpConnectMs(std::string host, int port) {
    // Not a coroutine itself: it hands back the Task of the free function. The qx:: prefix is
    // needed, because the plain name would find this method again.
    return qx::tcpConnectMs(std::move(host), port, clock_);
}

Task<std::optional<double>> RealNetProbes::icmpPingMs(std::string ipv4, int count, bool boSom) {
    return qx::icmpPingMs(std::move(ipv4), count, boSom, clock_);
}

Task<DirectLatencyMap> RealNetProbes::measureDirect(GameLatencyData data, std::vector<std::string> gameIds,
                                                    std::int64_t limitMs) {
    return qx::measureDirect(std::move(data), std::move(gameIds), limitMs, clock_);
}

Task<GameProfiles> RealNetProbes::loadBuiltinCatalog() { return GameProfiles::load(); }

Task<std::vector<NetAdapter>> RealNetProbes::networkAdapters() {
    // The system list is read synchronously inside the coroutine, so a caller's timeout cannot cut
    // the reading itself short.
    std::vector<NetAdapter> cards = systemNetworkAdapters();
    co_return cards;
}

// ---- Analytics ----

void AnalyticsTelemetry::event(const std::string& name, const EventParams& params) { Analytics::event(name, params); }
void AnalyticsTelemetry::logLogin(const std::string& method) { Analytics::logLogin(method); }
void AnalyticsTelemetry::logConnectTap(const std::string& src) { Analytics::logConnectTap(src); }
void AnalyticsTelemetry::logConnecting() { Analytics::logConnecting(); }
void AnalyticsTelemetry::logConnect(const std::string& country, const EventParams& metrics) {
    Analytics::logConnect(country, metrics);
}
void AnalyticsTelemetry::logConnectFailed(const std::string& reason, const EventParams& extra) {
    Analytics::logConnectFailed(reason, extra);
}
void AnalyticsTelemetry::logDisconnect(const EventParams& seconds, const EventParams& esc, const EventParams& extra,
                                       const EventParams& sv) {
    Analytics::logDisconnect(seconds, esc, extra, sv);
}
void AnalyticsTelemetry::logServerSwitch(const EventParams& from, const EventParams& to, const EventParams& reason,
                                         const EventParams& sv, const EventParams& sv2, const EventParams& nk,
                                         const EventParams& t, const EventParams& extra) {
    Analytics::logServerSwitch(from, to, reason, sv, sv2, nk, t, extra);
}
void AnalyticsTelemetry::logServerSelect(const std::string& country) { Analytics::logServerSelect(country); }
void AnalyticsTelemetry::recordNonFatal(const std::string& reason, const std::string& message) {
    // Unlike the other methods here, this one writes to the debug log and sends nothing to
    // Analytics.
    debugLine("QXNOI non_fatal " + reason + " " + message);
}

// ---- Stand-ins ----

namespace {
std::runtime_error unavailable(const char* what) { return std::runtime_error(std::string(what) + " is not available"); }
}  // namespace

Task<void> UnavailableGoogleSignIn::signOut() {
    throw unavailable("Google Sign-In");
    co_return;
}
Task<std::optional<std::string>> UnavailableGoogleSignIn::signIn() {
    throw unavailable("Google Sign-In");
    co_return std::nullopt;
}
Task<GoogleTokens> UnavailableGoogleSignIn::authentication(std::string) {
    throw unavailable("Google Sign-In");
    co_return GoogleTokens{};
}
Task<void> UnavailablePush::requestPermission() {
    throw unavailable("Push messaging");
    co_return;
}
Task<std::string> UnavailablePush::getToken() {
    throw unavailable("Push messaging");
    co_return std::string();
}

// ---- The real set ----

AppDeps realAppDeps(ProcessRunner& runner, ApiIdentity identity) {
    // The lambdas are stored here, not run, so opening the store and building the client or the
    // tunnel wait until the state asks for them.
    AppDeps d;
    d.openStore = [] { return SecureTokenStore::shared(); };
    // identity is captured by copy, so the factory stays usable after realAppDeps has returned.
    d.makeApi = [identity](SecureTokenStore::Ptr store) {
        ApiOptions o;
        // The client gets its tokens through this wrapper, which shares ownership of the store
        // with whoever else holds it.
        o.store = std::make_shared<StoreTokenSource<SecureTokenStore>>(std::move(store));
        o.identity = identity;
        // The text is looked up on each call instead of being fixed when the client is built.
        o.tr = [](const std::string& key) { return std::string(qx::tr(key)); };
        return std::unique_ptr<AppBackend>(std::make_unique<ApiBackend>(std::make_unique<Api>(std::move(o))));
    };
    // The runner is borrowed, not owned: it must outlive this AppDeps and whatever makeTunnel
    // builds on it.
    ProcessRunner* r = &runner;
    d.makeTunnel = [r] {
        return std::unique_ptr<AppTunnel>(std::make_unique<VpnTunnelAdapter>(std::make_unique<VpnTunnel>(*r)));
    };
    d.prober = std::make_shared<QtTcpProber>();
    d.probes = std::make_shared<RealNetProbes>();
    d.telemetry = std::make_shared<AnalyticsTelemetry>();
    d.google = std::make_shared<UnavailableGoogleSignIn>();
    d.push = std::make_shared<UnavailablePush>();
    d.deviceLang = [] { return std::string(deviceLang()); };
    return d;
}

}  // namespace qx
