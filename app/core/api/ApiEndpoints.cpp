// One method per backend call.
#include "app/core/api/Api.h"

#include "app/core/api/ApiConfig.h"
#include "app/core/api/KetNoi.h"
#include "app/core/api/QrAnswers.h"
#include "app/core/config/Deployment.h"
#include "app/core/models/JsonText.h"
#include "app/core/models/ServerListReader.h"

#include <QUrl>

namespace qx {

namespace {

using Json = nlohmann::json;

// A value from outside goes into a URL as one component.
std::string component(const std::string& v) {
    // Encodes everything but letters, digits and "-._~", so "a/b" becomes "a%2Fb" and cannot add a
    // path segment or a query parameter.
    return QUrl::toPercentEncoding(QString::fromStdString(v)).toStdString();
}

// For an answer that passed the envelope check but lacks the value its caller needs; hence no
// status and no code.
ApiException missing(const std::string& message) { return ApiException(message, std::nullopt, "", false); }

// `token` is read only when `accessToken` is not found; an accessToken whose text is empty is
// returned as it is.
std::string tokenOf(const Json& d) {
    if (const Json* t = json::member(d, "accessToken")) return json::textOf(*t);
    return json::memberText(d, "token");
}

// The first header of that name decides, in any letter case. " vn " gives "VN", while "VNM" and
// "V1" give "-".
std::string ccFrom(const QList<QPair<QByteArray, QByteArray>>& headers) {
    for (const auto& h : headers) {
        if (h.first.compare("x-qx-cc", Qt::CaseInsensitive) != 0) continue;
        const std::string v = json::upperAscii(json::trimmed(h.second.toStdString()));
        const bool letters = v.size() == 2 && v[0] >= 'A' && v[0] <= 'Z' && v[1] >= 'A' && v[1] <= 'Z';
        return letters ? v : "-";
    }
    return "-";
}

}  // namespace

std::string Api::withCountry(std::string path, const std::string& country) {
    // Adds a "?", so the path passed in must not have a query yet.
    if (!country.empty()) path += "?country=" + component(country);
    return path;
}

std::vector<ServerModel> Api::parseServerList(const Json& d, bool needAddress) {
    const Json* list = nullptr;
    if (d.is_array()) {
        list = &d;
    } else if (d.is_object()) {
        list = json::member(d, "servers");
        // `data` is consulted only when `servers` is not found; a `servers` that is not an array
        // gives an empty list.
        if (!list) list = json::member(d, "data");
    }
    std::vector<ServerModel> out;
    if (!list || !list->is_array()) return out;
    out.reserve(list->size());
    for (const auto& item : *list) {
        if (!item.is_object()) continue;
        ServerModel s = ServerModel::fromJson(item);
        // Entries without an id are dropped in every case, those without an address only when the
        // caller needs one.
        if (s.id.empty() || (needAddress && s.ipAddress.empty())) continue;
        out.push_back(std::move(s));
    }
    return out;
}

Task<Json> Api::_fetchAppConfig() {
    // A failed request and a reply that is not an object both end in the empty object below, so
    // callers can read fields without telling the cases apart.
    try {
        Json d = co_await _get(std::string("/app/v3/config"), GetOptions{false, {}, std::nullopt});
        if (d.is_object()) co_return d;
    } catch (...) {
    }
    co_return Json::object();
}

Task<Json> Api::getAppConfig() {
    // A call made while a fetch is running joins it. A finished result is not reused, so the next
    // call fetches again.
    if (!appConfigInFlight_.isValid() || appConfigInFlight_.isReady())
        appConfigInFlight_ = SharedResult<Json>(_fetchAppConfig());
    // The local copy keeps this caller's result even if a later call replaces the member during
    // the wait.
    const SharedResult<Json> shared = appConfigInFlight_;
    Json copy = co_await shared;
    co_return copy;
}

Task<std::string> Api::_loginFor(std::string path, Json body, std::string missingText) {
    Json d = co_await _post(std::move(path), std::move(body), PostOptions{false, true, false});
    const std::string token = tokenOf(d);
    // Throws before the store is touched, so a reply without a token leaves the earlier one in
    // place. On success the token is stored before the caller resumes.
    if (token.empty()) throw missing(missingText);
    co_await opt_.store->setToken(token);
    co_return token;
}

Task<std::string> Api::loginAnonymous() {
    Json body{{"deviceName", opt_.identity.name()}, {"deviceType", opt_.identity.type()}};
    std::string t = co_await _loginFor(std::string("/user/v2/auth/anonymousUser"), std::move(body), std::string("Không nhận được token"));
    co_return t;
}

Task<std::string> Api::sendOtp(std::string email) {
    Json body{{"email", email}, {"lang", opt_.identity.language()}};
    Json d = co_await _post(std::string("/user/v2/auth/otp/send"), std::move(body), PostOptions{false, true, false});
    // The id belongs with the code the user enters; verifyOtp and linkEmail take both.
    const std::string id = json::memberText(d, "id");
    if (id.empty()) throw missing("Không nhận được mã OTP id");
    co_return id;
}

Task<std::string> Api::verifyOtp(std::string code, std::string id) {
    Json body{{"code", code}, {"id", id}, {"deviceName", opt_.identity.name()}, {"deviceType", opt_.identity.type()}};
    std::string t = co_await _loginFor(std::string("/user/v2/auth/otp/verify"), std::move(body), std::string("Mã OTP không đúng"));
    co_return t;
}

Task<std::string> Api::loginSocial(std::string token, std::string type) {
    Json body{{"token", token},
              {"type", type},
              {"deviceId", opt_.store->deviceId()},
              {"deviceName", opt_.identity.name()},
              {"deviceType", opt_.identity.type()}};
    std::string t = co_await _loginFor(std::string("/user/v2/auth/social"), std::move(body), std::string("Đăng nhập Google thất bại"));
    co_return t;
}

// Sent with auth on, unlike verifyOtp, because it acts on the current account. The reply's data
// goes to the caller and no token is stored here.
Task<Json> Api::linkEmail(std::string code, std::string id) {
    Json body{{"code", code}, {"id", id}};
    Json d = co_await _post(std::string("/user/v3/auth/link-email"), std::move(body), PostOptions{true, true, false});
    co_return d;
}

Task<UserModel> Api::getProfile() {
    Json d = co_await _get(std::string("/user/v3/profile"), GetOptions{true, {}, kProfileFirstTryMs});
    const Json* user = json::member(d, "user");
    // A successful envelope without a `user` object counts as a failure, so callers do not get a
    // blank profile.
    if (!user || !user->is_object()) throw missing("Không lấy được hồ sơ");
    co_return UserModel::fromJson(*user);
}

Task<std::vector<ServerModel>> Api::getServers(std::string country) {
    // co_await is not allowed inside a catch handler, so the failure is kept here and the cache is
    // read after the handler ends.
    std::exception_ptr failure;
    try {
        const ApiAnswer a = co_await _getAnswer(withCountry("/user/v3/server", country), GetOptions{});
        std::string data;
        // Entries without an address are kept here, unlike in the best-server lists. An empty list
        // from a successful answer is returned as it is: it neither overwrites the cache nor falls
        // back to it.
        std::vector<ServerModel> list = _parseServers(a, false, &data);
        // The data as it came is the list's JSON: stored again without printing a tree of it.
        if (!list.empty() && saveServersCache) {
            // The inner try keeps a failed save from reaching the outer handler, which would
            // discard the fresh list.
            try {
                co_await saveServersCache(std::move(data));
            } catch (...) {
            }
        }
        co_return list;
    } catch (...) {
        failure = std::current_exception();
    }
    std::optional<std::string> cached;
    if (readServersCache) {
        try {
            cached = co_await readServersCache();
        } catch (...) {
        }
    }
    // Without a usable cache the caller gets the original request failure, not an error about the
    // cache.
    if (!cached || cached->empty()) std::rethrow_exception(failure);
    // A cache that cannot be read becomes an empty list and takes the same rethrow below.
    std::vector<ServerModel> list = readServerList(*cached, false).value_or(std::vector<ServerModel>{});
    if (list.empty()) std::rethrow_exception(failure);
    co_return list;
}

Task<std::vector<ServerModel>> Api::_serverList(std::string path, bool needAddress, bool withCc) {
    GetOptions o;
    // The listener captures `this`, so the Api must still exist whenever it runs.
    if (withCc) o.nghe = [this](const QList<QPair<QByteArray, QByteArray>>& h) { lastCc_ = ccFrom(h); };
    const ApiAnswer a = co_await _getAnswer(std::move(path), std::move(o));
    co_return _parseServers(a, needAddress);
}

Task<std::vector<ServerModel>> Api::getBestServers(std::string country) {
    // Cleared ahead of the request, so a failed call leaves "-" and not the country of an earlier
    // answer.
    lastCc_ = "-";
    auto list = co_await _serverList(withCountry("/user/v3/server/best", country), true, true);
    co_return list;
}

Task<std::vector<ServerModel>> Api::getOptimalList(std::string country) {
    auto list = co_await _serverList(withCountry("/user/v3/server/best-list", country), true, false);
    co_return list;
}

Task<std::vector<std::string>> Api::getFavorites() {
    Json d = co_await _get(std::string("/user/v3/favorites"));
    std::vector<std::string> out;
    // Data of another shape gives an empty list, not an error.
    if (d.is_array())
        for (const auto& item : d) out.push_back(json::textOf(item));
    co_return out;
}

Task<void> Api::addFavorite(std::string key) {
    Json body{{"key", key}};
    co_await _post(std::string("/user/v3/favorites"), std::move(body), PostOptions{true, false, false});
}

Task<void> Api::removeFavorite(std::string key) {
    Json body{{"key", key}};
    co_await _delete(std::string("/user/v3/favorites"), std::move(body));
}

Task<DeviceRegistration> Api::registerDevice(std::string proto, std::string publicKey, std::string serverId,
                                             std::optional<std::string> prefetch) {
    Json body{{"publicKey", publicKey}, {"serverId", serverId}, {"proto", proto}};
    if (prefetch) body["prefetch"] = *prefetch;
    // Auth and ketNoiMoi are on, lapLaiDuoc is off.
    Json d = co_await _post(std::string("/user/v3/device/register"), std::move(body), PostOptions{true, true, false});
    co_return readRegistration(d);
}

DeviceRegistration Api::readRegistration(const Json& d) {
    // Not an ApiException, so a handler for that type alone does not catch it.
    if (!d.is_object()) throw std::runtime_error("device registration: the reply is not an object");
    DeviceRegistration r;
    r.address = json::memberText(d, "address");
    r.serverPublicKey = json::memberText(d, "serverPublicKey");
    r.endpoint = json::memberText(d, "endpoint");
    const Json* dns = json::member(d, "dns");
    // dns is the one field with a default; the others are passed on without a check that they were
    // present.
    r.dns = dns ? json::textOf(*dns) : "1.1.1.1";
    r.obfs = json::memberText(d, "obfs");
    r.reality = json::memberText(d, "reality");
    return r;
}

Task<void> Api::revokeDevice() {
    co_await _post(std::string("/user/v3/device/revoke"), Json::object(), PostOptions{true, true, false});
}

Task<std::vector<DeviceInfo>> Api::getDevices() {
    Json d = co_await _get(std::string("/user/v2/devices"));
    const Json* list = nullptr;
    if (d.is_array()) {
        list = &d;
    } else if (d.is_object()) {
        // The same shapes as a server list, with `devices` in place of `servers`.
        list = json::member(d, "devices");
        if (!list) list = json::member(d, "data");
    }
    std::vector<DeviceInfo> out;
    if (list && list->is_array())
        for (const auto& item : *list)
            if (item.is_object()) out.push_back(DeviceInfo::fromJson(item));
    co_return out;
}

// The id is encoded as one component, so a slash in it cannot turn this into a request for another
// path.
Task<void> Api::deleteDevice(std::string id) { co_await _delete(std::string("/user/v2/devices/") + component(id), Json::object()); }

Task<void> Api::deleteAccount() {
    co_await _post(std::string("/user/v3/account/delete"), Json::object(), PostOptions{true, true, false});
    // Runs only if the request did not throw: after a failed deletion the stored session remains
    // and the user can try again.
    co_await opt_.store->clear();
}

// Purely local: the store is cleared and no request is sent.
Task<void> Api::logout() { co_await opt_.store->clear(); }

Task<void> Api::registerFcmToken(std::string token) {
    Json body{{"token", token}, {"lang", opt_.identity.language()}, {"os", "windows"}};
    co_await _post(std::string("/user/v3/fcm-token"), std::move(body), PostOptions{false, false, false});
}

Task<QrCode> Api::qrGenerate() {
    Json body{{"deviceName", opt_.identity.name()}, {"deviceType", opt_.identity.type()}};
    Json d = co_await _post(std::string("/user/v3/qrcode/generate"), std::move(body), PostOptions{true, true, false});
    QrCode q = qrCodeFrom(d);
    // Without a session id there would be nothing for qrPoll to ask about.
    if (q.sessionId.empty()) throw missing("Không tạo được mã QR");
    co_return q;
}

Task<QrPollResult> Api::qrPoll(std::string sessionId) {
    Json body{{"sessionId", sessionId}};
    // Unlike the other POSTs here, this one sets lapLaiDuoc.
    Json d = co_await _post(std::string("/user/v3/qrcode/poll"), std::move(body), PostOptions{true, false, true});
    co_return qrPollFrom(d);
}

Task<Json> Api::getGameCatalogRaw(int version) {
    Json d = co_await _get(std::string("/user/v3/game/catalog?v=") + std::to_string(version));
    co_return d;
}

Task<Json> Api::getGameLatencyRaw(std::vector<std::string> gameIds) {
    std::string joined;
    for (const auto& id : gameIds) {
        if (!joined.empty()) joined += ",";
        // Each id is encoded on its own, so the commas between ids stay separators: "a" and "b,c"
        // give "a,b%2Cc".
        joined += component(id);
    }
    Json d = co_await _get(std::string("/user/v3/game/latency?games=") + joined);
    co_return d;
}

Task<bool> Api::collectEvents(std::vector<nlohmann::ordered_json> events) {
    // Awaited before pooled_ is copied, since the pooled connection may be replaced during the
    // wait.
    Headers h = co_await _headers(false);
    const Conn c = pooled_;
    // Read before the request, because the outcome may change it. Below, only a connection that
    // looked reusable at this point is retired.
    const bool reusable = c->reusable(now());
    // The ordered type writes client_id before events, in insertion order.
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["client_id"] = opt_.store->deviceId();
    body["events"] = std::move(events);
    Outcome o = co_await _perform(c, "POST", ApiConfig::base() + "/app/v3/analytics/collect", std::move(h),
                                  QByteArray::fromStdString(body.dump()), kCollectMs);
    if (o.answer) {
        // Any status under 500 shows the connection works, so a 404 is stamped as a success and
        // still returns false.
        if (o.answer->status < 500) c->stampSuccess(now());
        co_return o.answer->status == 200;
    }
    const bool network = TransportError(o.kind, o.detail).isNetwork();
    // If pooled_ has changed meanwhile, the failed connection is no longer the shared one, and
    // retiring now would throw away its replacement.
    if (reusable && network && pooled_ == c) nghiHuuKetNoi();
    co_return false;
}

Task<GeoIp> Api::getGeoIp() {
    GeoIp g;
    Conn c = newConn();
    probes_.insert(c);
    // The header list is empty, so the identity headers are not handed over for this outside
    // service.
    Outcome o = co_await _perform(c, "GET", "https://" + Deployment::current().geoIpHost + "/v1/ip/geo.json", {}, {},
                                  kGeoMs);
    probes_.erase(c);
    c->closeHard();
    if (!o.answer) co_return g;
    const Json j = json::parseOutside(std::string_view(o.answer->body.constData(), o.answer->body.size()));
    // The status is not looked at; an error page that is not a JSON object gives the same empty
    // GeoIp as a failed request.
    if (!j.is_object()) co_return g;
    g.ip = json::memberText(j, "ip");
    // Lower case here, while lastCc is upper case, so the two need converting before they are
    // compared.
    g.countryCode = json::lowerAscii(json::memberText(j, "country_code"));
    g.country = json::memberText(j, "country");
    g.asn = json::memberText(j, "asn");
    co_return g;
}

Task<bool> Api::_probeUrl(Conn conn, std::string url, std::int64_t limitMs, bool ownClient) {
    if (ownClient) probes_.insert(conn);
    Outcome o = co_await _perform(conn, "GET", std::move(url), {}, {}, limitMs);
    if (ownClient) {
        // Only a connection made for this probe is closed; closing the pooled one would cut off
        // other requests using it.
        probes_.erase(conn);
        conn->closeHard();
    }
    co_return o.answer && (o.answer->status == 204 || o.answer->status == 200);
}

Task<bool> Api::probeConnectivity() {
    // Tests the path real requests take. The argument is a copy of the pointer, so the connection
    // stays alive even if pooled_ is replaced.
    bool ok = co_await _probeUrl(pooled_, "https://" + Deployment::current().probeHost + "/generate_204", kProbeMs, false);
    co_return ok;
}

Task<bool> Api::probeConnectivityMoi() {
    // A fresh connection tells whether the network works now, whatever state the pooled one is in.
    bool ok = co_await _probeUrl(newConn(), "https://" + Deployment::current().probeHost + "/generate_204", kProbeMs, true);
    co_return ok;
}

Task<bool> Api::probeTrace1111() {
    Conn c = newConn();
    probes_.insert(c);
    Outcome o = co_await _perform(c, "GET", Deployment::current().traceUrl, {}, {}, kProbeMs);
    probes_.erase(c);
    c->closeHard();
    // The body must contain "ip=" too: a 200 page without it, such as a network's sign-in page,
    // does not count.
    co_return o.answer && o.answer->status == 200 && o.answer->body.contains("ip=");
}

}  // namespace qx
