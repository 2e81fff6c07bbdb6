#pragma once
// What the application state reaches outside itself, as narrow interfaces: the
// backend, the tunnel, the probes, the usage events and the sign-in and push
// services. The real adapters are in RealAdapters.h; tests bind fakes.
#include "app/core/api/ApiTypes.h"
#include "base/async/Clock.h"
#include "base/async/Task.h"
#include "app/core/game/GameLatencyData.h"
#include "app/core/game/GameProfiles.h"
#include "app/core/models/DeviceInfo.h"
#include "app/core/models/ServerModel.h"
#include "app/core/models/UserModel.h"
#include "app/core/telemetry/EventParams.h"
#include "app/core/tunnel/TunnelStage.h"
#include "app/core/tunnel/WgPeer.h"
#include "platform/ports/Signal.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qx {

// The hooks the backend client calls back into the application state.
struct BackendHooks {
    std::function<Task<void>()> onSessionLost;
    std::function<bool()> isAnonymous;
    std::function<Task<std::optional<std::string>>()> readServersCache;
    std::function<Task<void>(std::string)> saveServersCache;
};

// The backend client's methods the application state and its screens call.
class AppBackend {
public:
    using Json = nlohmann::json;
    virtual ~AppBackend() = default;

    virtual void setHooks(BackendHooks hooks) = 0;
    virtual std::string lastCc() const = 0;
    virtual void nghiHuuKetNoi() = 0;
    virtual void vpnDoiTrangThai(bool changed, bool tunnelOff) = 0;

    virtual Task<Json> getAppConfig() = 0;
    virtual Task<std::string> loginAnonymous() = 0;
    virtual Task<std::string> sendOtp(std::string email) = 0;
    virtual Task<std::string> verifyOtp(std::string code, std::string id) = 0;
    virtual Task<std::string> loginSocial(std::string token, std::string type) = 0;
    virtual Task<Json> linkEmail(std::string code, std::string id) = 0;
    virtual Task<UserModel> getProfile() = 0;
    virtual Task<std::vector<ServerModel>> getServers(std::string country) = 0;
    virtual Task<std::vector<ServerModel>> getBestServers(std::string country) = 0;
    virtual Task<std::vector<ServerModel>> getOptimalList(std::string country) = 0;
    virtual Task<std::vector<std::string>> getFavorites() = 0;
    virtual Task<void> addFavorite(std::string key) = 0;
    virtual Task<void> removeFavorite(std::string key) = 0;
    virtual Task<DeviceRegistration> registerDevice(std::string proto, std::string publicKey, std::string serverId,
                                                    std::optional<std::string> prefetch) = 0;
    virtual Task<void> revokeDevice() = 0;
    virtual Task<std::vector<DeviceInfo>> getDevices() = 0;
    virtual Task<void> deleteDevice(std::string id) = 0;
    virtual Task<void> deleteAccount() = 0;
    virtual Task<void> logout() = 0;
    virtual Task<void> registerFcmToken(std::string token) = 0;
    virtual Task<QrCode> qrGenerate() = 0;
    virtual Task<QrPollResult> qrPoll(std::string sessionId) = 0;
    virtual Task<Json> getGameCatalogRaw(int version) = 0;
    virtual Task<Json> getGameLatencyRaw(std::vector<std::string> gameIds) = 0;

    // Public services outside the backend; they never fail.
    virtual Task<GeoIp> getGeoIp() = 0;
    virtual Task<bool> probeConnectivity() = 0;
    virtual Task<bool> probeConnectivityMoi() = 0;
    virtual Task<bool> probeTrace1111() = 0;
};

// The tunnel driver's methods the application state calls.
class AppTunnel {
public:
    virtual ~AppTunnel() = default;
    virtual Task<void> connect(WgPeer peer, std::vector<std::string> gameRanges, std::vector<std::string> gamePrograms,
                               std::vector<std::string> perAppPrograms) = 0;
    virtual Task<void> disconnect() = 0;
    // Stages are delivered after the emitting code has returned, never re-entrantly.
    virtual Signal<TunnelStage>& stage() = 0;
    virtual Task<bool> isConnected() = 0;
    virtual Task<void> refreshStage() = 0;
    virtual Task<void> setNotificationInfo(std::string flag, std::string location) = 0;
};

// One TCP connect to host:port: the milliseconds until it connected, measured
// from just before the connect, or kNoAnswerMs on any failure or after timeoutMs.
class TcpProber {
public:
    virtual ~TcpProber() = default;
    virtual Task<int> connectMs(std::string host, int port, std::int64_t timeoutMs) = 0;
};

// One network adapter of the computer with its IPv4 addresses.
struct NetAdapter {
    std::string name;
    std::vector<std::string> ipv4;
};

// The game-routing and network probes of the connection machine.
class NetProbes {
public:
    virtual ~NetProbes() = default;
    virtual Task<std::optional<double>> tcpConnectMs(std::string host, int port) = 0;
    virtual Task<std::optional<double>> icmpPingMs(std::string ipv4, int count, bool boSom) = 0;
    virtual Task<DirectLatencyMap> measureDirect(GameLatencyData data, std::vector<std::string> gameIds,
                                                 std::int64_t limitMs) = 0;
    virtual Task<GameProfiles> loadBuiltinCatalog() = 0;
    virtual Task<std::vector<NetAdapter>> networkAdapters() = 0;
};

// Usage events (Firebase Analytics and the own telemetry queue) and crash reports.
class AppTelemetry {
public:
    virtual ~AppTelemetry() = default;
    virtual void event(const std::string& name, const EventParams& params) = 0;
    virtual void logLogin(const std::string& method) = 0;
    virtual void logConnectTap(const std::string& src) = 0;
    virtual void logConnecting() = 0;
    virtual void logConnect(const std::string& country, const EventParams& metrics) = 0;
    virtual void logConnectFailed(const std::string& reason, const EventParams& extra) = 0;
    virtual void logDisconnect(const EventParams& seconds, const EventParams& esc, const EventParams& extra,
                               const EventParams& sv) = 0;
    virtual void logServerSwitch(const EventParams& from, const EventParams& to, const EventParams& reason,
                                 const EventParams& sv, const EventParams& sv2, const EventParams& nk,
                                 const EventParams& t, const EventParams& extra) = 0;
    virtual void logServerSelect(const std::string& country) = 0;
    // A non-fatal crash report.
    virtual void recordNonFatal(const std::string& reason, const std::string& message) = 0;
};

// Google Sign-In.
struct GoogleSignInConfig {
    std::vector<std::string> scopes;
    std::string serverClientId;
    bool forceCodeForRefreshToken = false;
};
struct GoogleTokens {
    std::optional<std::string> accessToken;
    std::optional<std::string> idToken;
};
class GoogleSignInPort {
public:
    virtual ~GoogleSignInPort() = default;
    virtual void configure(GoogleSignInConfig config) = 0;
    virtual Task<void> signOut() = 0;
    // The interactive sign-in: an account handle, or none when the person cancelled.
    virtual Task<std::optional<std::string>> signIn() = 0;
    virtual Task<GoogleTokens> authentication(std::string account) = 0;
};

// Firebase Cloud Messaging.
class PushPort {
public:
    virtual ~PushPort() = default;
    virtual Task<void> requestPermission() = 0;
    virtual Task<std::string> getToken() = 0;
    virtual void onTokenRefresh(std::function<void(std::string)> listener) = 0;
};

}  // namespace qx
