/*
 * Declares the client whose endpoint methods build a path and a JSON body and work from the
 * envelope's data. Most calls go through _get, _post or _delete; server lists go through
 * _getAnswer and _parseServers, which skip the JSON tree. The analytics post, the geo lookup and
 * the connectivity probes call _perform directly and turn failure into a plain result. Calls share
 * the pooled connection, the last country code and one running configuration fetch, and any of
 * these can change while a coroutine is suspended.
 */
#pragma once
// The backend client: every request goes to "https://" + host + "/quorvex/api" +
// path with the identity headers, over a pooled keep-alive connection or a
// one-shot one, with retries, fallback hosts and session recovery.
#include "app/core/api/ApiException.h"
#include "app/core/api/ApiSources.h"
#include "app/core/api/ApiTypes.h"
#include "app/core/api/TransportError.h"
#include "base/async/Clock.h"
#include "base/async/Combinators.h"
#include "base/async/Task.h"
#include "app/core/models/DeviceInfo.h"
#include "app/core/models/ServerModel.h"
#include "app/core/models/TextLookup.h"
#include "app/core/models/UserModel.h"

#include <QSslConfiguration>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace qx {

namespace detail {
class KetNoi;
}

struct ApiOptions {
    // Dereferenced without a check by the login, logout and analytics calls, so it must be set
    // before any of them runs.
    std::shared_ptr<ApiTokenStore> store;  // required
    ApiIdentity identity;
    TextLookup tr;                          // translations; empty: the key itself
    Clock* clock = nullptr;                 // nullptr: the process-wide clock
    std::optional<QSslConfiguration> tls;   // default: the application's TLS configuration
};

class Api {
public:
    using Json = nlohmann::json;
    using HeaderListener = std::function<void(const QList<QPair<QByteArray, QByteArray>>&)>;

    static constexpr std::int64_t kAttemptMs = 12'000;
    static constexpr std::int64_t kWindowMs = 8'000;
    static constexpr std::int64_t kChoGapMs = 1'000;
    static constexpr std::int64_t kRetireMs = 20'000;
    static constexpr std::int64_t kProbeEveryMs = 600'000;
    // getProfile passes this as GetOptions::tranDungLai.
    static constexpr std::int64_t kProfileFirstTryMs = 5'000;
    // Limit of the single analytics post, which goes straight to _perform.
    static constexpr std::int64_t kCollectMs = 10'000;
    static constexpr std::int64_t kGeoMs = 8'000;
    // Shared by all three connectivity probes.
    static constexpr std::int64_t kProbeMs = 6'000;

    explicit Api(ApiOptions options);
    ~Api();
    Api(const Api&) = delete;
    Api& operator=(const Api&) = delete;

    // Set by the application state.
    std::function<Task<void>()> onSessionLost;
    std::function<bool()> isAnonymous;
    // Asked by getServers after a failed fetch. An empty function, an exception, no value and an
    // empty string all count as having no cache.
    std::function<Task<std::optional<std::string>>()> readServersCache;
    // Receives the JSON text of the envelope's data, and only for a non-empty list. An exception
    // from it is swallowed, so a failed save does not fail getServers.
    std::function<Task<void>(std::string)> saveServersCache;
    // Country code from the last best-server answer ("-" when none).
    const std::string& lastCc() const { return lastCc_; }

    // Connection control.
    void nghiHuuKetNoi();
    void lamMoiKetNoi();
    void vpnDoiTrangThai(bool changed, bool tunnelOff);

    // Envelope.
    static bool laPhanHoiBackend(int status, const QByteArray& body);
    Json _parse(const ApiAnswer& answer) const;
    // The server list of an answer, read straight from its text under the same envelope rules
    // (throws as _parse does); data's text, to store it again, into dataText when given.
    std::vector<ServerModel> _parseServers(const ApiAnswer& answer, bool needAddress,
                                           std::string* dataText = nullptr) const;

    // Request methods.
    struct GetOptions {
        // On by default here but off in PostOptions, so a POST for a signed-in user has to ask for
        // it.
        bool auth = true;
        HeaderListener nghe;
        std::optional<std::int64_t> tranDungLai;
    };
    // The endpoints fill this by position with three bools, so reordering the fields would
    // silently change the meaning of calls such as PostOptions{true, false, true}.
    struct PostOptions {
        bool auth = false;
        // Set by the login, code, registration, revocation and account deletion calls; left off
        // for favourites, QR polling and the push token.
        bool ketNoiMoi = false;
        // Among the endpoints, qrPoll alone sets this.
        bool lapLaiDuoc = false;
    };
    // Arguments are taken by value because the coroutine frame keeps its own copies; a reference
    // to a caller's temporary could dangle after the first suspension. The answer comes back
    // unparsed so that server lists can be read by _parseServers.
    Task<ApiAnswer> _getAnswer(std::string path, GetOptions options);
    Task<Json> _get(std::string path, GetOptions options);
    Task<Json> _get(std::string path) { return _get(std::move(path), GetOptions{}); }
    Task<Json> _post(std::string path, Json body, PostOptions options);
    Task<Json> _delete(std::string path, Json body);

    // Endpoints.
    Task<Json> getAppConfig();
    // Like the other logins, stores the token before returning it.
    Task<std::string> loginAnonymous();
    Task<std::string> sendOtp(std::string email);
    Task<std::string> verifyOtp(std::string code, std::string id);
    Task<std::string> loginSocial(std::string token, std::string type);
    Task<Json> linkEmail(std::string code, std::string id);
    Task<UserModel> getProfile();
    Task<std::vector<ServerModel>> getServers(std::string country = {});
    Task<std::vector<ServerModel>> getBestServers(std::string country = {});
    Task<std::vector<ServerModel>> getOptimalList(std::string country = {});
    Task<std::vector<std::string>> getFavorites();
    Task<void> addFavorite(std::string key);
    Task<void> removeFavorite(std::string key);
    // Without a prefetch value the field is left out of the request instead of being sent empty.
    Task<DeviceRegistration> registerDevice(std::string proto, std::string publicKey, std::string serverId,
                                            std::optional<std::string> prefetch = std::nullopt);
    Task<void> revokeDevice();
    Task<std::vector<DeviceInfo>> getDevices();
    Task<void> deleteDevice(std::string id);
    Task<void> deleteAccount();
    Task<void> logout();
    Task<void> registerFcmToken(std::string token);
    Task<QrCode> qrGenerate();
    Task<QrPollResult> qrPoll(std::string sessionId);
    Task<Json> getGameCatalogRaw(int version);
    Task<Json> getGameLatencyRaw(std::vector<std::string> gameIds);
    // True for status 200 alone; a transport failure gives false instead of an exception.
    Task<bool> collectEvents(std::vector<nlohmann::ordered_json> events);

    // Public services outside the backend; they never fail.
    Task<GeoIp> getGeoIp();
    Task<bool> probeConnectivity();
    Task<bool> probeConnectivityMoi();
    Task<bool> probeTrace1111();

    // Server-list shapes: an array, or an object's `servers` or `data`.
    static std::vector<ServerModel> parseServerList(const Json& d, bool needAddress);
    // The data of a device registration reply; throws when it is not an object.
    static DeviceRegistration readRegistration(const Json& d);

    // For tests and diagnostics.
    std::size_t retiredConnections() const { return retired_.size(); }
    std::size_t oneShotConnections() const { return oneShots_.size(); }
    int requestsInFlight() const { return inFlight_; }
    int tunnelGeneration() const { return generation_; }

private:
    using Conn = std::shared_ptr<detail::KetNoi>;
    using Headers = std::vector<std::pair<QByteArray, QByteArray>>;

    struct Request {
        QByteArray method;
        std::string path;
        Headers headers;
        QByteArray body;
    };
    struct SendOptions {
        bool ketNoiMoi = false;
        bool lapLaiDuoc = false;
        std::optional<std::int64_t> tranDungLai;
    };
    // An answer, or the transport failure in its place.
    struct Outcome {
        std::optional<ApiAnswer> answer;
        // Meaningful while answer is empty. Together with detail it is enough to rebuild a
        // TransportError, as collectEvents does to ask whether the network failed.
        TransportError::Kind kind = TransportError::Kind::Other;
        std::string detail;
    };

    Clock& clock() const;
    std::int64_t now() const;
    Conn newConn() const;

    Task<Headers> _headers(bool auth, bool contentType = true);
    QByteArray _bodyWithDevice(Json body) const;
    Task<Outcome> _perform(Conn conn, QByteArray method, std::string url, Headers headers, QByteArray body,
                           std::int64_t limitMs);
    Task<ApiAnswer> _attempt(Request req, std::string host, std::int64_t limitMs, bool oneShot, std::string label,
                             Conn startConn, bool startReused);
    Task<ApiAnswer> _send(Request req, SendOptions options);
    bool _loiNhatThoi(const TransportError& error, std::int64_t sendStart) const;
    void _canThuVeChinh(std::int64_t s);
    Task<void> _probeMain(std::optional<std::string> fallback, std::string mainHost, int generation);
    Task<bool> _recoverSession();
    Task<ApiAnswer> _sendWithRecovery(Request req, SendOptions options, bool auth);
    // Gives an empty object on any failure, so getAppConfig has no error to pass on.
    Task<Json> _fetchAppConfig();
    Task<std::vector<ServerModel>> _serverList(std::string path, bool needAddress, bool withCc);
    Task<std::string> _loginFor(std::string path, Json body, std::string missing);
    // With ownClient the connection is registered in probes_ and closed afterwards; otherwise it
    // is left open for its other users.
    Task<bool> _probeUrl(Conn conn, std::string url, std::int64_t limitMs, bool ownClient);

    static std::string withCountry(std::string path, const std::string& country);

    ApiOptions opt_;
    std::shared_ptr<bool> alive_;
    // Copy this pointer before a co_await and use the copy: the member may name another connection
    // on resumption. Comparing the two afterwards tells whether it was replaced.
    Conn pooled_;
    std::vector<Conn> retired_;
    std::set<Conn> oneShots_;
    // Holds each connection opened for one geo lookup or probe, from before its request until just
    // before it is closed.
    std::set<Conn> probes_;
    bool recovering_ = false;
    std::optional<std::int64_t> windowStart_, windowEnd_;
    std::optional<std::int64_t> lastProbe_;
    bool probing_ = false;
    bool tunnelOff_ = true;
    int generation_ = 0;
    int inFlight_ = 0;
    // Shared by overlapping getAppConfig calls and replaced once its result is ready, so it joins
    // callers but does not cache.
    SharedResult<Json> appConfigInFlight_;
    // Reset when getBestServers starts and set again from the answer's headers; getOptimalList
    // leaves it alone.
    std::string lastCc_ = "-";
};

}  // namespace qx
