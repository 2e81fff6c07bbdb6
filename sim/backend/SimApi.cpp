/*
 * Answers the simulated backend's REST calls by matching path and method and wrapping the result
 * in a JSON envelope. handle refuses unusable bodies, serves the calls that need no session, and
 * sends the rest through authenticate, which yields a Caller pointing at the stored account.
 * Accounts, codes, QR sessions and registrations live in the shared SimContext, so handlers change
 * them in place. Session calls are saved at the end of handle, while sign-in, push tokens and QR
 * approval save for themselves. E-mail sign-in runs from otpSend to otpVerify; QR sign-in runs
 * from qrGenerate through approveQr to qrPoll.
 */
#include "sim/backend/SimApi.h"

#include "sim/backend/SimCrypto.h"

#include <QDir>
#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>

namespace qx::sim {

namespace {

// Selects both the servers and the answer's shape in serverList: kListAll gives an object with
// servers and country, kListOptimal an object with servers only, and kListBest a bare list plus a
// country header.
constexpr int kListAll = 0, kListBest = 1, kListOptimal = 2;

const char* const kAdblockUrls[] = {
    "*://*.doubleclick.net/*",     "*://*.googlesyndication.com/*", "*://*.googleadservices.com/*",
    "*://*.adnxs.com/*",           "*://*.taboola.com/*",           "*://*.outbrain.com/*",
    "*://*.popads.net/*",          "*://*.propellerads.com/*",      "*://*.exoclick.com/*",
    "*://*.adsterra.com/*",
};

std::string trimLower(std::string s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    const auto e = s.find_last_not_of(" \t\r\n");
    s = b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
    // tolower is undefined for negative values, so the character is taken as unsigned char first.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    return s;
}

bool validEmail(const std::string& e) {
    static const QRegularExpression re(QStringLiteral("^[^@\\s]{1,64}@[A-Za-z0-9-]+(\\.[A-Za-z0-9-]+)*\\.[A-Za-z]{2,}$"));
    return e.size() <= 254 && re.match(QString::fromStdString(e)).hasMatch();
}

std::string headerText(const HttpRequest& r, const char* name) { return r.header(name).toStdString(); }

}  // namespace

// The first pair with a matching name wins: "?v=3&v=4" gives "3" for v. A missing name, "v"
// without a sign and "v=" all give an empty value, so callers cannot tell them apart.
QByteArray queryValue(const HttpRequest& req, const QByteArray& name) {
    const int q = req.target.indexOf('?');
    if (q < 0) return {};
    for (const QByteArray& pair : req.target.mid(q + 1).split('&')) {
        const int eq = pair.indexOf('=');
        if ((eq < 0 ? pair : pair.left(eq)) == name) return eq < 0 ? QByteArray() : pair.mid(eq + 1);
    }
    return {};
}

// For the id the header wins over the body, for name and type the body wins over the header, and
// os comes from the header alone. The id may come back empty, so the sign-in and push token
// handlers check it themselves.
DeviceMeta SimApi::deviceOf(const HttpRequest& req, const nlohmann::json& body) {
    DeviceMeta d;
    d.id = headerText(req, "deviceId");
    if (d.id.empty()) d.id = textOf(body, "deviceId");
    d.name = textOf(body, "deviceName");
    if (d.name.empty()) d.name = headerText(req, "deviceName");
    d.type = textOf(body, "deviceType");
    if (d.type.empty()) d.type = headerText(req, "deviceType");
    d.os = headerText(req, "os");
    // Cutting the id here, before it is stored or compared, means the same overlong id leads to
    // the same 128 bytes in every call that uses deviceOf.
    if (d.id.size() > 128) d.id.resize(128);
    if (d.name.size() > 128) d.name.resize(128);
    return d;
}

// Resolves the bearer token to a session, then to its account, then to the device on that account.
// A break at any step gives nullopt, which handle answers as unauthorized. The returned user
// pointer refers to the stored account, so it must not be used after deleteUser.
std::optional<SimApi::Caller> SimApi::authenticate(const HttpRequest& req) {
    const QByteArray auth = req.header("authorization");
    if (!auth.startsWith("Bearer ")) return std::nullopt;
    // Seven is the length of "Bearer ". The lifetime is read from faults on each call, so a
    // changed tokenTtlMs also applies to tokens already issued.
    const auto s = ctx_.accounts.session(auth.mid(7).trimmed().toStdString(), ctx_.now(), ctx_.faults.tokenTtlMs);
    if (!s) return std::nullopt;
    SimUser* u = ctx_.accounts.user(s->userId);
    if (!u) return std::nullopt;
    const auto dev = std::find_if(u->devices.begin(), u->devices.end(), [&](const SimDevice& d) { return d.id == s->deviceId; });
    if (dev == u->devices.end()) return std::nullopt;  // the device was removed from the account
    Caller c;
    c.user = u;
    c.device = {dev->id, dev->name, dev->type, dev->os};
    // Changes the stored device itself; the save at the end of handle writes it to disk.
    dev->lastActiveMs = ctx_.now();
    return c;
}

Json SimApi::userJson(const SimUser& u) const {
    Json j = {{"id", u.id}, {"publicId", u.publicId}};
    if (!u.email.empty()) j["email"] = u.email;
    j["createdAt"] = isoMs(u.createdMs);
    j["anonymous"] = u.anonymous;
    j["deviceCount"] = u.devices.size();
    return j;
}

// Accepts a country query value of exactly two letters, in either case: "DE" becomes "de", while
// "deu", "1x" or a missing value falls back to homeCountry.
std::string SimApi::callerCountry(const HttpRequest& req) const {
    const std::string cc = trimLower(queryValue(req, "country").toStdString());
    if (cc.size() == 2 && std::isalpha(static_cast<unsigned char>(cc[0])) && std::isalpha(static_cast<unsigned char>(cc[1])))
        return cc;
    return ctx_.opt.homeCountry.toStdString();
}

// Routes one call. The order of checks decides the error: a bad body gives 400 even on an unknown
// path, an unknown path gives 404 even without a session, and a wrong method on a session path
// gives 405 only after the token was accepted.
HttpResponse SimApi::handle(const HttpRequest& req, const QByteArray& path) {
    const nlohmann::json body = bodyObject(req);
    const QByteArray& m = req.method;
    // GET is let through with a null body, since its handlers take their input from the query or
    // the session.
    if ((m == "POST" || m == "DELETE") && body.is_null()) return envelopeFail(400, "The body must be a JSON object", "BAD_JSON");

    // Calls without a session.
    if (path == "/app/v3/config") return m == "GET" ? appConfig() : envelopeFail(405, "Method not allowed");
    // The calls from here to collect return before the save at the end of handle, so a handler
    // among them that changes accounts has to save by itself, as signedIn and pushToken do.
    if (path == "/user/v2/auth/anonymousUser") return m == "POST" ? anonymous(req, body) : envelopeFail(405, "Method not allowed");
    if (path == "/user/v2/auth/otp/send") return m == "POST" ? otpSend(body) : envelopeFail(405, "Method not allowed");
    if (path == "/user/v2/auth/otp/verify") return m == "POST" ? otpVerify(req, body) : envelopeFail(405, "Method not allowed");
    if (path == "/user/v2/auth/social")
        return envelopeFail(400, "Google sign-in is not available on this server", "SOCIAL_DISABLED");
    if (path == "/user/v3/fcm-token") return m == "POST" ? pushToken(req, body) : envelopeFail(405, "Method not allowed");
    if (path == "/app/v3/analytics/collect") return m == "POST" ? collect(body) : envelopeFail(405, "Method not allowed");

    // A new session path must be added both here and to the chain below. If it is missing here the
    // call ends in 404; if it is missing there it ends in 405.
    static const QList<QByteArray> kAuthed = {
        "/user/v3/auth/link-email", "/user/v3/profile",         "/user/v3/server",          "/user/v3/server/best",
        "/user/v3/server/best-list", "/user/v3/favorites",      "/user/v3/device/register", "/user/v3/device/revoke",
        "/user/v2/devices",         "/user/v3/account/delete",  "/user/v3/qrcode/generate", "/user/v3/qrcode/poll",
        "/user/v3/game/catalog",    "/user/v3/game/latency"};
    // The prefix is 17 characters long, so a longer path carries a device id, which mid(17) cuts
    // out and percent-decodes further down.
    const bool deviceItem = path.startsWith("/user/v2/devices/") && path.size() > 17;
    if (!kAuthed.contains(path) && !deviceItem) return envelopeFail(404, "Not found", "NOT_FOUND");

    auto caller = authenticate(req);
    if (!caller) return unauthorized();
    Caller& c = *caller;
    auto is = [&](const char* p, const char* method) { return path == p && m == method; };
    // Stays in place when no branch below matches, which happens when the path is known but the
    // method is not served.
    HttpResponse r = envelopeFail(405, "Method not allowed");
    if (is("/user/v3/auth/link-email", "POST")) r = linkEmail(c, body);
    else if (is("/user/v3/profile", "GET")) r = envelopeOk({{"user", userJson(*c.user)}});
    else if (is("/user/v3/server", "GET")) r = serverList(req, kListAll);
    else if (is("/user/v3/server/best", "GET")) r = serverList(req, kListBest);
    else if (is("/user/v3/server/best-list", "GET")) r = serverList(req, kListOptimal);
    else if (path == "/user/v3/favorites") r = favorites(req, c, body);
    else if (is("/user/v3/device/register", "POST")) r = registerDevice(c, body);
    else if (is("/user/v3/device/revoke", "POST")) r = envelopeOk({{"revoked", ctx_.registry.revoke(c.device.id)}});
    else if (is("/user/v2/devices", "GET")) r = devices(c);
    else if (deviceItem && m == "DELETE") r = deleteDevice(c, QByteArray::fromPercentEncoding(path.mid(17)).toStdString());
    else if (is("/user/v3/account/delete", "POST")) r = deleteAccount(c);
    else if (is("/user/v3/qrcode/generate", "POST")) r = qrGenerate(c, body);
    else if (is("/user/v3/qrcode/poll", "POST")) r = qrPoll(c, body);
    else if (is("/user/v3/game/catalog", "GET")) r = gameCatalog(req);
    else if (is("/user/v3/game/latency", "GET")) r = gameLatency(req);
    ctx_.saveAccounts();  // last activity, and whatever the call changed
    return r;
}

HttpResponse SimApi::appConfig() {
    Json urls = Json::array();
    for (const char* u : kAdblockUrls) urls.push_back(u);
    std::string domain = ctx_.opt.apiDomain.toStdString();
    if (domain.empty()) domain = "127.0.0.1:" + std::to_string(ctx_.mainPort);
    Json cfg = {{"adblock", {{"enabled", true}, {"urls", urls}}},
                {"browserHome", "https://duckduckgo.com"},
                {"maxDevices", ctx_.opt.maxDevices},
                {"reviewPrompt", {{"enabled", false}}},
                {"appUpdate",
                 {{"windows",
                   {{"min", ctx_.opt.minVersion.toStdString()},
                    {"latest", "0.0.36"},
                    {"url", ctx_.opt.updateUrl.isEmpty() ? std::string("https://quorvex.app/downloads/Quorvex-Setup.exe")
                                                         : ctx_.opt.updateUrl.toStdString()}}}}},
                {"anonAllowed", ctx_.opt.anonAllowed},
                {"googleLogin", false}};
    if (domain != "none") cfg["apiDomains"] = {{"windows", domain}};
    return envelopeOk(cfg);
}

// Last step of the anonymous and one-time code sign-ins. The device must already be attached to
// the account, or authenticate would reject the new token. The save comes before the answer
// because these calls do not reach the one in handle.
HttpResponse SimApi::signedIn(SimUser& u, const DeviceMeta& d) {
    const std::string token = ctx_.accounts.issueToken(u.id, d.id, ctx_.now());
    ctx_.saveAccounts();
    return envelopeOk({{"accessToken", token}, {"user", userJson(u)}});
}

HttpResponse SimApi::anonymous(const HttpRequest& req, const nlohmann::json& body) {
    if (!ctx_.opt.anonAllowed) return envelopeFail(403, "Anonymous sign-in is turned off", "ANON_DISABLED");
    const DeviceMeta d = deviceOf(req, body);
    if (d.id.empty()) return envelopeFail(400, "deviceId is required", "BAD_REQUEST");
    SimUser& u = ctx_.accounts.anonymousFor(d, ctx_.now());
    // Passes a limit of 1048576 devices, so the maxDevices option does not apply to anonymous
    // accounts here.
    ctx_.accounts.attachDevice(u, d, 1 << 20, ctx_.now());
    ctx_.say(QStringLiteral("anonymous sign-in of device %1 (account %2)")
                 .arg(QString::fromStdString(d.id.substr(0, 8)), QString::fromStdString(u.publicId)));
    return signedIn(u, d);
}

HttpResponse SimApi::otpSend(const nlohmann::json& body) {
    const std::string email = trimLower(textOf(body, "email"));
    if (!validEmail(email)) return envelopeFail(400, "Invalid email address", "INVALID_EMAIL");
    // Adding 100000 to a draw below 900000 gives 100000 to 999999, so the code has six digits and
    // no leading zero to lose. It comes from the generator seeded by the options, whereas the
    // request id comes from the global Random.
    const std::string code = std::to_string(100000 + ctx_.codes.below(900000));
    std::int64_t waitMs = 0;
    const OtpRequest* r = ctx_.otp.send(email, textOf(body, "lang"), code, Random::instance().hex(12), ctx_.now(), &waitMs);
    // A null result means the resend wait is still running. Milliseconds are rounded up to
    // seconds, so 1 ms gives 1 and 1001 ms gives 2, and a client that waits retryAfter seconds
    // does not come back early.
    if (!r)
        return envelopeFail(429, "Please wait a minute before requesting a new code", "OTP_WAIT",
                            {{"retryAfter", (waitMs + 999) / 1000}});
    const Json line = {{"email", r->email}, {"id", r->id}, {"code", r->code}, {"sentMs", r->sentMs}, {"expiresMs", r->expiresMs}};
    ctx_.recorder.appendLine(QStringLiteral("otp.jsonl"), line);
    // QSaveFile replaces the old file only on commit, so a reader finds either the previous code
    // or the complete new one. The file is written even in quiet mode, when say and announce print
    // nothing.
    QSaveFile latest(ctx_.opt.stateDir + QStringLiteral("/otp-latest.json"));
    if (latest.open(QIODevice::WriteOnly)) {
        latest.write(dumpJson(line));
        latest.commit();
    }
    ctx_.say(QStringLiteral("one-time code for %1: %2 (valid %3 s)")
                 .arg(QString::fromStdString(email), QString::fromStdString(code))
                 .arg(ctx_.opt.otpTtlMs / 1000));
    ctx_.announce({{"event", "otp"}, {"email", email}, {"id", r->id}, {"code", code}});
    return envelopeOk({{"id", r->id}, {"expiresIn", ctx_.opt.otpTtlMs / 1000}});
}

// Called for results other than Ok. Whatever has no case of its own is reported as OTP_INVALID, so
// a new Check value ends up there until it gets a case.
HttpResponse SimApi::otpFailure(SimOtp::Check check) {
    switch (check) {
        case SimOtp::Check::NotFound: return envelopeFail(400, "OTP not found", "OTP_NOT_FOUND");
        case SimOtp::Check::Expired: return envelopeFail(400, "OTP has expired", "OTP_EXPIRED");
        case SimOtp::Check::Used: return envelopeFail(400, "OTP has been used", "OTP_USED");
        default: return envelopeFail(400, "Invalid OTP", "OTP_INVALID");
    }
}

HttpResponse SimApi::otpVerify(const HttpRequest& req, const nlohmann::json& body) {
    const DeviceMeta d = deviceOf(req, body);
    if (d.id.empty()) return envelopeFail(400, "deviceId is required", "BAD_REQUEST");
    const std::string id = textOf(body, "id");
    std::string email;
    const auto check = ctx_.otp.verify(id, textOf(body, "code"), ctx_.now(), &email);
    if (check != SimOtp::Check::Ok) return otpFailure(check);
    SimUser* u = ctx_.accounts.userByEmail(email);
    if (!u) u = &ctx_.accounts.createEmailUser(email, ctx_.now());
    if (!ctx_.accounts.attachDevice(*u, d, ctx_.opt.maxDevices, ctx_.now()))
        return envelopeFail(403, "Device limit reached: remove a device first", "DEVICE_LIMIT",
                            {{"maxDevices", ctx_.opt.maxDevices}});
    // Marked only once the device is attached: a refusal with DEVICE_LIMIT returns earlier and
    // does not mark the code as used.
    ctx_.otp.markUsed(id);
    ctx_.say(QStringLiteral("%1 signed in with a one-time code").arg(QString::fromStdString(email)));
    return signedIn(*u, d);
}

// Turns the caller's account into an e-mail account in place. The account id stays the same, so
// its devices, favourites and sessions carry over, and the save in handle makes the change
// permanent.
HttpResponse SimApi::linkEmail(Caller& c, const nlohmann::json& body) {
    const std::string id = textOf(body, "id");
    std::string email;
    const auto check = ctx_.otp.verify(id, textOf(body, "code"), ctx_.now(), &email);
    if (check != SimOtp::Check::Ok) return otpFailure(check);
    if (!c.user->email.empty()) return envelopeFail(409, "This account already has an email address", "EMAIL_PRESENT");
    if (SimUser* other = ctx_.accounts.userByEmail(email); other && other != c.user)
        return envelopeFail(409, "This email address belongs to another account", "EMAIL_TAKEN");
    // Comes after both conflict checks, so a 409 does not use up the code.
    ctx_.otp.markUsed(id);
    c.user->email = email;
    c.user->anonymous = false;
    ctx_.say(QStringLiteral("account %1 linked to %2").arg(QString::fromStdString(c.user->publicId), QString::fromStdString(email)));
    return envelopeOk({{"user", userJson(*c.user)}});
}

HttpResponse SimApi::serverList(const HttpRequest& req, int kind) {
    const std::string cc = callerCountry(req);
    // Hands the current load, including active registrations, to the selection as well as to the
    // JSON, so the order and the displayed figures rest on the same source.
    auto load = [this](const SimServer& s) { return ctx_.loadOf(s); };
    Json list = Json::array();
    if (kind == kListAll) {
        for (const auto& s : ctx_.world.servers()) list.push_back(ctx_.world.serverJson(s, cc, load(s)));
        return envelopeOk({{"servers", list}, {"country", cc}});
    }
    const auto picked = kind == kListBest ? ctx_.world.best(cc, load) : ctx_.world.optimal(cc, load);
    for (const SimServer* s : picked) list.push_back(ctx_.world.serverJson(*s, cc, load(*s)));
    if (kind == kListOptimal) return envelopeOk({{"servers", list}});
    // Here the list itself is the payload, which leaves no field for the country; it travels in
    // the x-qx-cc header in upper case, such as "DE".
    HttpResponse r = envelopeOk(list);
    std::string upper = cc;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });
    r.headers.append({"x-qx-cc", QByteArray::fromStdString(upper)});
    return r;
}

// Works on the account's own list and returns the whole list after a change, so the client need
// not ask again. GET is answered first because it has no key to check.
HttpResponse SimApi::favorites(const HttpRequest& req, Caller& c, const nlohmann::json& body) {
    auto& favs = c.user->favorites;
    if (req.method == "GET") return envelopeOk(favs);
    const std::string key = textOf(body, "key");
    if (key.empty() || key.size() > 160 || key.find('|') == std::string::npos)
        return envelopeFail(400, "key must be a location key such as \"jp|Tokyo\"", "BAD_KEY");
    if (req.method == "POST") {
        // The duplicate check precedes the limit, so adding a key that is already stored succeeds
        // even with 200 entries and leaves the list unchanged.
        if (std::find(favs.begin(), favs.end(), key) == favs.end()) {
            if (favs.size() >= 200) return envelopeFail(400, "Too many favourites", "FAVORITES_FULL");
            favs.push_back(key);
        }
    } else if (req.method == "DELETE") {
        // Removing a key that is not in the list is no error; the unchanged list is returned.
        std::erase(favs, key);
    } else {
        return envelopeFail(405, "Method not allowed");
    }
    return envelopeOk(favs);
}

HttpResponse SimApi::registerDevice(Caller& c, const nlohmann::json& body) {
    Bytes32 key{};
    const std::string publicKey = textOf(body, "publicKey");
    // The decoded bytes are not used further. Decoding only proves that the text is a 32-byte key,
    // and the registry receives the text as sent.
    if (!decodeKey32(publicKey, &key)) return envelopeFail(400, "publicKey must be a base64 X25519 key", "BAD_KEY");
    std::string proto = textOf(body, "proto");
    if (proto.empty()) proto = "wireguard";
    if (proto != "wireguard" && proto != "quorguardx")
        return envelopeFail(400, "Unsupported protocol: " + proto, "BAD_PROTO");
    const std::string serverId = textOf(body, "serverId");
    const SimServer* s = ctx_.world.server(serverId);
    // An unknown server, refusal of all registrations and refusal of this one server give the same
    // 409, so the client cannot tell a simulated fault from a missing server.
    if (!s || ctx_.faults.refuseRegistration || ctx_.faults.refusedServers.count(serverId))
        return envelopeFail(409, "Server không khả dụng", "SERVER_UNAVAILABLE");
    Json data = ctx_.registry.registerDevice(*s, c.user->id, c.device.id, publicKey, proto, ctx_.now());
    if (textOf(body, "prefetch") == "commit") data["prefetch"] = "commit";
    // The message reads address from the registry's answer as text; get throws if that field is
    // missing or has another type.
    ctx_.say(QStringLiteral("device %1 registered at %2 (%3), %4 -> %5")
                 .arg(QString::fromStdString(c.device.id.substr(0, 8)), QString::fromStdString(s->state),
                      QString::fromStdString(s->countryCode), QString::fromStdString(proto),
                      QString::fromStdString(data["address"].get<std::string>())));
    return envelopeOk(data);
}

HttpResponse SimApi::devices(Caller& c) {
    Json list = Json::array();
    for (const auto& d : c.user->devices)
        list.push_back({{"id", d.id},
                        {"deviceName", d.name},
                        {"deviceType", d.type},
                        {"os", d.os},
                        {"isCurrent", d.id == c.device.id},
                        {"lastActive", isoMs(d.lastActiveMs)},
                        {"createdAt", isoMs(d.createdMs)}});
    return envelopeOk({{"devices", list}, {"maxDevices", ctx_.opt.maxDevices}});
}

HttpResponse SimApi::deleteDevice(Caller& c, const std::string& id) {
    // authenticate requires the session's device to be on the account, so removing the device in
    // use would cut off the caller's own token.
    if (id == c.device.id) return envelopeFail(400, "The device in use cannot be removed", "CURRENT_DEVICE");
    if (!ctx_.accounts.removeDevice(*c.user, id)) return envelopeFail(404, "Device not found", "DEVICE_NOT_FOUND");
    // Removal already makes the device's tokens fail in authenticate; its server registration is
    // kept separately in the registry and has to be ended there too.
    ctx_.registry.revoke(id);
    return envelopeOk({{"deleted", id}});
}

HttpResponse SimApi::deleteAccount(Caller& c) {
    // Copied first, because deleteUser removes the account c.user points to and the message still
    // needs publicId. The caller's user pointer must not be used after that call.
    const std::string id = c.user->id, publicId = c.user->publicId;
    ctx_.registry.revokeUser(id);
    ctx_.accounts.deleteUser(id);
    ctx_.say(QStringLiteral("account %1 deleted").arg(QString::fromStdString(publicId)));
    return envelopeOk({{"deleted", true}});
}

HttpResponse SimApi::pushToken(const HttpRequest& req, const nlohmann::json& body) {
    const DeviceMeta d = deviceOf(req, body);
    const std::string token = textOf(body, "token");
    if (d.id.empty() || token.empty() || token.size() > 4096) return envelopeFail(400, "token and deviceId are required", "BAD_REQUEST");
    ctx_.accounts.setPushToken(d.id, token, textOf(body, "lang"));
    ctx_.saveAccounts();
    return envelopeOk(Json::object());
}

// Opens a QR session bound to the calling device; qrPoll later answers only that device. Name and
// type come from the body when given, otherwise from the device as stored on the account.
HttpResponse SimApi::qrGenerate(Caller& c, const nlohmann::json& body) {
    static const char* alphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";  // no 0/O or 1/I
    std::string code;
    // Draws six of 32 characters, about 1.07 billion combinations, and repeats while a session
    // with that code exists, because approveQr finds the session by its code alone.
    do {
        code.clear();
        for (int i = 0; i < 6; ++i) code += alphabet[ctx_.codes.below(32)];
    } while (ctx_.qr.byCode(code, ctx_.now()));
    QrSession s;
    s.sessionId = Random::instance().hex(16);
    s.code = code;
    s.userId = c.user->id;
    s.deviceId = c.device.id;
    s.deviceName = textOf(body, "deviceName").empty() ? c.device.name : textOf(body, "deviceName");
    s.deviceType = textOf(body, "deviceType").empty() ? c.device.type : textOf(body, "deviceType");
    s.os = c.device.os;
    const QrSession& made = ctx_.qr.create(s, ctx_.now());
    ctx_.say(QStringLiteral("QR code %1 waits for approval (qx_backend_sim scan --state %2 %1)")
                 .arg(QString::fromStdString(code), ctx_.opt.stateDir));
    ctx_.announce({{"event", "qr"}, {"code", code}});
    return envelopeOk({{"code", made.code}, {"sessionId", made.sessionId}, {"expiresIn", ctx_.opt.qrTtlMs / 1000}});
}

std::string SimApi::approveQr(const std::string& code, const std::string& email, std::string* errorCode) {
    QrSession* s = ctx_.qr.byCode(code, ctx_.now());
    // Only a pending session can be approved, so a second approval of the same code gives
    // "not_found" and no second token is issued.
    if (!s || s->status != "pending") return "not_found";
    const std::string addr = trimLower(email);
    SimUser* u = ctx_.accounts.userByEmail(addr);
    if (!u) u = &ctx_.accounts.createEmailUser(addr, ctx_.now());
    // Attaches the device that showed the code, not the one that approves it. When the account is
    // full the session itself turns to "error", so the waiting device learns the reason from its
    // next poll.
    if (!ctx_.accounts.attachDevice(*u, {s->deviceId, s->deviceName, s->deviceType, s->os}, ctx_.opt.maxDevices, ctx_.now())) {
        s->status = "error";
        s->errorCode = "DEVICE_LIMIT";
        if (errorCode) *errorCode = s->errorCode;
        ctx_.qr.writePending(ctx_.now());
        return "error";
    }
    // The token is kept in the session because the accounts store holds only its hash, and qrPoll
    // must hand over the token itself.
    s->token = ctx_.accounts.issueToken(u->id, s->deviceId, ctx_.now());
    s->status = "verified";
    s->verifiedMs = ctx_.now();
    ctx_.qr.writePending(ctx_.now());
    ctx_.saveAccounts();
    ctx_.say(QStringLiteral("QR code %1 approved for %2").arg(QString::fromStdString(s->code), QString::fromStdString(addr)));
    return "verified";
}

HttpResponse SimApi::qrPoll(Caller& c, const nlohmann::json& body) {
    QrSession* s = ctx_.qr.bySession(textOf(body, "sessionId"), ctx_.now());
    // A session of another device is answered like one that has run out, so the answer does not
    // reveal that it exists.
    if (!s || s->deviceId != c.device.id) return envelopeOk({{"status", "expired"}});
    // An approval may also arrive as a dropped one, which is picked up here. approveQr changes the
    // stored session, so the checks below can report the new status in this same poll.
    if (s->status == "pending")
        if (auto email = ctx_.qr.takeDroppedApproval(s->code)) approveQr(s->code, *email, nullptr);
    if (s->status == "verified") return envelopeOk({{"status", "verified"}, {"code", s->code}, {"token", s->token}});
    // In this answer code holds the error, such as DEVICE_LIMIT, while the other answers put the
    // QR code there.
    if (s->status == "error") return envelopeOk({{"status", "error"}, {"code", s->errorCode}});
    return envelopeOk({{"status", "pending"}, {"code", s->code}});
}

HttpResponse SimApi::gameCatalog(const HttpRequest& req) {
    bool ok = false;
    // A missing v or one that is not a number counts as version 0.
    const int v = queryValue(req, "v").toInt(&ok);
    return envelopeOk(ctx_.games.catalog(ok ? v : 0));
}

HttpResponse SimApi::gameLatency(const HttpRequest& req) {
    std::vector<std::string> ids;
    // Splits at commas before decoding, so an encoded comma stays inside its id: "a,,b%2Cc" gives
    // "a" and "b,c", with the empty part dropped.
    for (const QByteArray& id : queryValue(req, "games").split(','))
        if (!id.trimmed().isEmpty()) ids.push_back(QByteArray::fromPercentEncoding(id.trimmed()).toStdString());
    return envelopeOk(ctx_.games.latency(ids));
}

HttpResponse SimApi::collect(const nlohmann::json& body) {
    if (!body.contains("events") || !body["events"].is_array()) return envelopeFail(400, "events must be a list", "BAD_EVENTS");
    const auto& events = body["events"];
    if (events.size() > 100) return envelopeFail(413, "At most 100 events per batch", "TOO_MANY_EVENTS");
    // Checks the entire batch before anything is recorded, so one event without a name rejects all
    // of them and leaves no partial record.
    for (const auto& e : events)
        if (!e.is_object() || !e.contains("name") || !e["name"].is_string())
            return envelopeFail(400, "every event needs a name", "BAD_EVENTS");
    ctx_.recorder.addTelemetry({{"receivedMs", ctx_.now()},
                                {"client_id", textOf(body, "client_id")},
                                {"count", events.size()},
                                {"events", Json::parse(events.dump())}});
    return envelopeOk({{"accepted", events.size()}});
}

}  // namespace qx::sim
