#pragma once
// The real implementations behind the application state's ports: the backend
// client, the tunnel driver, the TCP prober, the game and network probes, the
// analytics front, and the stand-ins for Google Sign-In and push messaging,
// which have nothing to answer on this platform.
#include "app/core/api/Api.h"
#include "app/core/state/AppDeps.h"
#include "app/core/state/AppPorts.h"
#include "app/core/tunnel/VpnTunnel.h"
#include "platform/ports/ProcessRunner.h"

#include <memory>

namespace qx {

// Forwards each backend call to the one Api it owns and adds no caching, retry or error handling,
// so results and errors reach the state just as the client gives them.
class ApiBackend final : public AppBackend {
public:
    // Takes over the client. The pointer must not be null, because the methods use it without a
    // check.
    explicit ApiBackend(std::unique_ptr<Api> api) : api_(std::move(api)) {}
    // Gives access to the concrete client for what the port does not offer. The reference is valid
    // as long as this adapter lives.
    Api& api() { return *api_; }

    // Moves the callbacks into the client. They are stored there, so whatever they capture must
    // live as long as the client or be replaced first.
    void setHooks(BackendHooks hooks) override;
    std::string lastCc() const override { return api_->lastCc(); }
    void nghiHuuKetNoi() override { api_->nghiHuuKetNoi(); }
    // Both flags are passed on in the same order; being two bools, they could be swapped without
    // the compiler noticing.
    void vpnDoiTrangThai(bool changed, bool tunnelOff) override { api_->vpnDoiTrangThai(changed, tunnelOff); }

    Task<Json> getAppConfig() override { return api_->getAppConfig(); }
    Task<std::string> loginAnonymous() override { return api_->loginAnonymous(); }
    Task<std::string> sendOtp(std::string email) override { return api_->sendOtp(std::move(email)); }
    Task<std::string> verifyOtp(std::string code, std::string id) override {
        return api_->verifyOtp(std::move(code), std::move(id));
    }
    Task<std::string> loginSocial(std::string token, std::string type) override {
        return api_->loginSocial(std::move(token), std::move(type));
    }
    Task<Json> linkEmail(std::string code, std::string id) override {
        return api_->linkEmail(std::move(code), std::move(id));
    }
    Task<UserModel> getProfile() override { return api_->getProfile(); }
    Task<std::vector<ServerModel>> getServers(std::string c) override { return api_->getServers(std::move(c)); }
    Task<std::vector<ServerModel>> getBestServers(std::string c) override { return api_->getBestServers(std::move(c)); }
    Task<std::vector<ServerModel>> getOptimalList(std::string c) override { return api_->getOptimalList(std::move(c)); }
    Task<std::vector<std::string>> getFavorites() override { return api_->getFavorites(); }
    Task<void> addFavorite(std::string key) override { return api_->addFavorite(std::move(key)); }
    Task<void> removeFavorite(std::string key) override { return api_->removeFavorite(std::move(key)); }
    // proto, publicKey and serverId are all strings, so their order has to match the client's. An
    // absent prefetch stays distinct from an empty string.
    Task<DeviceRegistration> registerDevice(std::string proto, std::string publicKey, std::string serverId,
                                            std::optional<std::string> prefetch) override {
        return api_->registerDevice(std::move(proto), std::move(publicKey), std::move(serverId), std::move(prefetch));
    }
    Task<void> revokeDevice() override { return api_->revokeDevice(); }
    Task<std::vector<DeviceInfo>> getDevices() override { return api_->getDevices(); }
    Task<void> deleteDevice(std::string id) override { return api_->deleteDevice(std::move(id)); }
    Task<void> deleteAccount() override { return api_->deleteAccount(); }
    Task<void> logout() override { return api_->logout(); }
    Task<void> registerFcmToken(std::string token) override { return api_->registerFcmToken(std::move(token)); }
    Task<QrCode> qrGenerate() override { return api_->qrGenerate(); }
    Task<QrPollResult> qrPoll(std::string sessionId) override { return api_->qrPoll(std::move(sessionId)); }
    // Hands back the JSON as the client delivers it. RoutingSettings::loadGameCatalog does the
    // parsing and handles a "notModified" answer.
    Task<Json> getGameCatalogRaw(int version) override { return api_->getGameCatalogRaw(version); }
    Task<Json> getGameLatencyRaw(std::vector<std::string> ids) override {
        return api_->getGameLatencyRaw(std::move(ids));
    }
    // The health code races this lookup against the two probes probeConnectivityMoi and
    // probeTrace1111, so all three may be in flight on the same client at once.
    Task<GeoIp> getGeoIp() override { return api_->getGeoIp(); }
    Task<bool> probeConnectivity() override { return api_->probeConnectivity(); }
    Task<bool> probeConnectivityMoi() override { return api_->probeConnectivityMoi(); }
    Task<bool> probeTrace1111() override { return api_->probeTrace1111(); }

private:
    std::unique_ptr<Api> api_;
};

// Gives the state one tunnel behind the AppTunnel port. It keeps no connection state of its own,
// so the stage and the connected answer come from the VpnTunnel each time.
class VpnTunnelAdapter final : public AppTunnel {
public:
    // Takes over the tunnel. As with the client, a null pointer is not checked for.
    explicit VpnTunnelAdapter(std::unique_ptr<VpnTunnel> tunnel) : tunnel_(std::move(tunnel)) {}
    VpnTunnel& tunnel() { return *tunnel_; }

    // ranges, programs and perApp have the same type, so a swapped pair would compile; keep the
    // order equal to VpnTunnel::connect.
    Task<void> connect(WgPeer peer, std::vector<std::string> ranges, std::vector<std::string> programs,
                       std::vector<std::string> perApp) override {
        return tunnel_->connect(std::move(peer), std::move(ranges), std::move(programs), std::move(perApp));
    }
    Task<void> disconnect() override { return tunnel_->disconnect(); }
    // Returns the tunnel's own signal by reference, so a listener attached here hears the tunnel
    // directly and must not use the reference after this adapter is gone.
    Signal<TunnelStage>& stage() override { return tunnel_->stage(); }
    Task<bool> isConnected() override { return tunnel_->isConnected(); }
    Task<void> refreshStage() override { return tunnel_->refreshStage(); }
    Task<void> setNotificationInfo(std::string flag, std::string location) override {
        return tunnel_->setNotificationInfo(std::move(flag), std::move(location));
    }

private:
    std::unique_ptr<VpnTunnel> tunnel_;
};

// One QTcpSocket connect, timed on the clock's microsecond reading, closed at once.
class QtTcpProber final : public TcpProber {
public:
    // The clock is held by reference and must outlive the prober. The default is the process-wide
    // one, and another can be passed to control time.
    explicit QtTcpProber(Clock& clock = Clock::instance()) : clock_(clock) {}
    // Gives whole milliseconds below timeoutMs, or kNoAnswerMs for bad input, a failed connect or
    // a late answer. Callers have to compare with that constant before they use the number as a
    // latency.
    Task<int> connectMs(std::string host, int port, std::int64_t timeoutMs) override;

private:
    Clock& clock_;
};

// Sends the measurements to the free functions in the game code and lends them its clock, so the
// timings share one time source. The catalogue and adapter calls need no clock.
class RealNetProbes final : public NetProbes {
public:
    // The same rule as for QtTcpProber: the clock is borrowed and must outlive this object and the
    // measurements it has started.
    explicit RealNetProbes(Clock& clock = Clock::instance()) : clock_(clock) {}
    // The result is optional, unlike QtTcpProber::connectMs, which marks a missing answer with a
    // special number.
    Task<std::optional<double>> tcpConnectMs(std::string host, int port) override;
    Task<std::optional<double>> icmpPingMs(std::string ipv4, int count, bool boSom) override;
    // data and gameIds are copies owned by the call, so the caller may change its own catalogue or
    // selection while the measurement runs.
    Task<DirectLatencyMap> measureDirect(GameLatencyData data, std::vector<std::string> gameIds,
                                         std::int64_t limitMs) override;
    Task<GameProfiles> loadBuiltinCatalog() override;
    // An empty list is a valid answer. physicalNetFromCards reads it as no network, whereas a
    // failure of this call is treated as network up by the health watch.
    Task<std::vector<NetAdapter>> networkAdapters() override;

private:
    Clock& clock_;
};

// Passes events to the static Analytics functions. It has no members, so one shared instance
// serves every user of the AppDeps.
class AnalyticsTelemetry final : public AppTelemetry {
public:
    void event(const std::string& name, const EventParams& params) override;
    void logLogin(const std::string& method) override;
    void logConnectTap(const std::string& src) override;
    void logConnecting() override;
    void logConnect(const std::string& country, const EventParams& metrics) override;
    void logConnectFailed(const std::string& reason, const EventParams& extra) override;
    // Four parameters share the type EventParams, so their order is the only thing that tells them
    // apart; logServerSwitch has eight of them.
    void logDisconnect(const EventParams& seconds, const EventParams& esc, const EventParams& extra,
                       const EventParams& sv) override;
    void logServerSwitch(const EventParams& from, const EventParams& to, const EventParams& reason,
                         const EventParams& sv, const EventParams& sv2, const EventParams& nk, const EventParams& t,
                         const EventParams& extra) override;
    void logServerSelect(const std::string& country) override;
    // Crash reporting has no receiver after start-up here: a console line.
    void recordNonFatal(const std::string& reason, const std::string& message) override;
};

// No Google Sign-In on this platform: every call fails.
class UnavailableGoogleSignIn final : public GoogleSignInPort {
public:
    // Accepts the settings and ignores them. Unlike the calls below it does not fail, so
    // configuring needs no special case on this platform.
    void configure(GoogleSignInConfig) override {}
    Task<void> signOut() override;
    // Fails with an error instead of returning an empty optional, so a caller needs a catch as
    // well as a test for no value.
    Task<std::optional<std::string>> signIn() override;
    Task<GoogleTokens> authentication(std::string) override;
};

// No push messaging on this platform: every call fails.
class UnavailablePush final : public PushPort {
public:
    // The error comes through the Task, so callers have to handle it where they await, not around
    // the plain call.
    Task<void> requestPermission() override;
    Task<std::string> getToken() override;
    void onTokenRefresh(std::function<void(std::string)>) override {}
};

// The real set: the process-wide store, the Api client with these identity
// values, a VpnTunnel over runner, and the adapters above.
AppDeps realAppDeps(ProcessRunner& runner, ApiIdentity identity);

}  // namespace qx
