#include "sim/backend/BackendSimulator.h"

#include "app/core/config/Deployment.h"
#include "sim/backend/SimApi.h"
#include "sim/backend/SimContext.h"
#include "sim/backend/SimHttp.h"
#include "sim/backend/SimListener.h"
#include "sim/backend/SimPublic.h"
#include "sim/backend/SimUpdates.h"
#include "sim/testserver/TestPki.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QSslCertificate>
#include <QSslKey>

namespace qx::sim {

namespace {

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Push and Google tokens are kept out of the request log; one-time codes stay
// (the simulator publishes them anyway).
void redactSecrets(const QByteArray& path, nlohmann::ordered_json& body) {
    if (!body.is_object() || !body.contains("token") || !body["token"].is_string()) return;
    if (!path.endsWith("/fcm-token") && !path.endsWith("/auth/social")) return;
    body["token"] = "<redacted, " + std::to_string(body["token"].get<std::string>().size()) + " characters>";
}

std::string hostOnly(const std::string& hostPort) {
    const auto colon = hostPort.find(':');
    return colon == std::string::npos ? hostPort : hostPort.substr(0, colon);
}

}  // namespace

BackendSimulator::BackendSimulator(SimOptions options, Clock& clock, QObject* parent)
    : QObject(parent), pkiDir_(options.stateDir + QStringLiteral("/pki")) {
    QDir().mkpath(options.stateDir);
    ctx_ = std::make_unique<SimContext>(options, clock);
    api_ = std::make_unique<SimApi>(*ctx_);
    public_ = std::make_unique<SimPublic>(*ctx_);
    updates_ = std::make_unique<SimUpdates>(options.offerVersion, options.offerMandatory,
                                            static_cast<int>(options.seed));
    if (!ctx_->accounts.loadWarning().isEmpty()) ctx_->say(ctx_->accounts.loadWarning());
}

BackendSimulator::~BackendSimulator() = default;

QString BackendSimulator::caFile() const { return pkiDir_ + QStringLiteral("/ca.crt"); }
quint16 BackendSimulator::mainPort() const { return main_ ? main_->port() : 0; }
quint16 BackendSimulator::fallbackPort() const { return fallback_ ? fallback_->port() : 0; }
quint16 BackendSimulator::publicPort() const { return publicListener_ ? publicListener_->port() : 0; }

bool BackendSimulator::preparePki(QString* error) {
    const QString crt = pkiDir_ + QStringLiteral("/server.crt");
    const QString key = pkiDir_ + QStringLiteral("/server.key");
    const auto certs = QSslCertificate::fromData(readAll(crt), QSsl::Pem);
    const bool fresh = !certs.isEmpty() && !QSslKey(readAll(key), QSsl::Ec, QSsl::Pem).isNull() &&
                       QFile::exists(caFile()) && TestPki::wineVerifiesFile(caFile()) &&
                       TestPki::wineVerifiesFile(crt) &&
                       certs.first().expiryDate().toMSecsSinceEpoch() > ctx_->clock.nowMs() + 86'400'000;
    if (fresh) return true;
    // Names the built-in hosts would use, for runs that route them here through a proxy.
    const Deployment d = Deployment::builtIn();
    QStringList names = ctx_->opt.dnsNames;
    for (const std::string& h : {d.apiHost, d.apiHost2, d.geoIpHost, d.probeHost, d.ipEchoHost})
        names << QString::fromStdString(hostOnly(h));
    names.removeDuplicates();
    if (!TestPki::generate(pkiDir_, names, error)) return false;
    // The CA key signs anything this machine's test clients trust: keep it private.
    QFile::setPermissions(pkiDir_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    for (const char* f : {"ca.key", "server.key", "untrusted.key"})
        QFile::setPermissions(pkiDir_ + QLatin1Char('/') + QLatin1String(f), QFile::ReadOwner | QFile::WriteOwner);
    return true;
}

bool BackendSimulator::start(QString* error) {
    if (!preparePki(error)) return false;
    const QSslCertificate cert = QSslCertificate::fromData(readAll(pkiDir_ + QStringLiteral("/server.crt")), QSsl::Pem).value(0);
    const QSslKey key(readAll(pkiDir_ + QStringLiteral("/server.key")), QSsl::Ec, QSsl::Pem);
    if (cert.isNull() || key.isNull()) {
        if (error) *error = QStringLiteral("cannot load the certificate in %1").arg(pkiDir_);
        return false;
    }
    auto make = [&](const QString& role) {
        return std::make_unique<SimListener>(
            role, cert, key, ctx_->clock,
            [this, role](const HttpRequest& req, const QString& peer) { return handle(role, req, peer); });
    };
    main_ = make(QStringLiteral("main"));
    if (!main_->start(static_cast<quint16>(ctx_->opt.port), error)) return false;
    ctx_->mainPort = main_->port();
    if (ctx_->opt.fallbackPort >= 0) {
        fallback_ = make(QStringLiteral("fallback"));
        if (!fallback_->start(static_cast<quint16>(ctx_->opt.fallbackPort), error)) return false;
    }
    if (ctx_->opt.publicPort >= 0) {
        publicListener_ = make(QStringLiteral("public"));
        if (!publicListener_->start(static_cast<quint16>(ctx_->opt.publicPort), error)) return false;
    }
    ctx_->setMainDown = [this](bool down) {
        if (!main_->setDown(down))
            ctx_->say(QStringLiteral("cannot listen on main port %1 again: %2").arg(main_->port()).arg(main_->errorString()));
    };
    if (ctx_->faults.mainDown) main_->setDown(true);

    const std::string line = portsJson().dump();
    QSaveFile f(ctx_->opt.stateDir + QStringLiteral("/ports.json"));
    if (f.open(QIODevice::WriteOnly)) {
        f.write(QByteArray::fromStdString(line + "\n"));
        f.commit();
    }
    return true;
}

nlohmann::ordered_json BackendSimulator::portsJson() const {
    auto orNull = [](quint16 p) { return p ? nlohmann::ordered_json(p) : nlohmann::ordered_json(); };
    return {{"event", "listening"},
            {"host", "127.0.0.1"},
            {"main", mainPort()},
            {"fallback", orNull(fallbackPort())},
            {"public", orNull(publicPort())},
            {"ca", caFile().toStdString()},
            {"state", ctx_->opt.stateDir.toStdString()},
            {"control", ctx_->opt.controlDir.isEmpty() ? nlohmann::ordered_json()
                                                       : nlohmann::ordered_json(ctx_->opt.controlDir.toStdString())},
            {"seed", ctx_->opt.seed},
            {"updateKey", updates_->publicKeyB64()},
            {"pid", QCoreApplication::applicationPid()}};
}

std::string BackendSimulator::applyFaults(const nlohmann::json& changes) {
    bool expire = false;
    const bool wasDown = ctx_->faults.mainDown;
    const std::string err = ctx_->faults.apply(changes, &expire);
    if (!err.empty()) return err;
    if (expire) {
        ctx_->accounts.dropSessions();
        ctx_->saveAccounts();
        ctx_->say(QStringLiteral("every session expired"));
    }
    if (wasDown != ctx_->faults.mainDown && ctx_->setMainDown) {
        ctx_->setMainDown(ctx_->faults.mainDown);
        ctx_->say(ctx_->faults.mainDown ? QStringLiteral("main host down") : QStringLiteral("main host up"));
    }
    return {};
}

HttpResponse BackendSimulator::handle(const QString& role, const HttpRequest& req, const QString& peer) {
    const QByteArray base = SimApi::kBase;
    const bool backend = req.path.startsWith(base + "/");
    const bool tooDeep = nestsTooDeep(req.body);
    if (req.path.startsWith("/_sim/"))
        return tooDeep ? plainJson(400, {{"error", "the body nests too deeply"}}) : control(req);
    HttpResponse r;
    if (tooDeep) {
        r = backend ? envelopeFail(400, "The body nests too deeply", "BAD_JSON")
                    : HttpResponse::text(400, "bad request\n");
    } else if (backend && ctx_->faults.errorRate > 0 && ctx_->chance.unit() < ctx_->faults.errorRate) {
        r = envelopeFail(500, "Internal server error", "INTERNAL");
    } else if (backend) {
        try {
            r = api_->handle(req, req.path.mid(base.size()));
        } catch (const std::exception& e) {
            // A fault of the simulator itself must not take the process down.
            ctx_->say(QStringLiteral("internal error on %1: %2").arg(QString::fromUtf8(req.path), QString::fromUtf8(e.what())));
            r = envelopeFail(500, "Internal server error", "INTERNAL");
        }
    } else if (auto p = public_->handle(req, peer)) {
        r = *p;
    } else if (auto u = updates_->handle(req)) {
        r = *u;
    } else {
        r = HttpResponse::text(404, "not found\n");
    }
    r.delayMs = static_cast<int>(ctx_->faults.latencyMs);

    nlohmann::ordered_json body;
    if (!req.body.isEmpty()) {
        nlohmann::ordered_json parsed;
        if (!tooDeep)
            parsed = nlohmann::ordered_json::parse(req.body.constData(), req.body.constData() + req.body.size(), nullptr,
                                                   false);
        body = tooDeep || parsed.is_discarded() ? nlohmann::ordered_json(req.body.left(4096).toStdString())
                                                : std::move(parsed);
        redactSecrets(req.path, body);
    }
    const int q = req.target.indexOf('?');
    ctx_->recorder.addRequest({{"ms", ctx_->now()},
                               {"listener", role.toStdString()},
                               {"method", req.method.toStdString()},
                               {"path", req.path.toStdString()},
                               {"query", q < 0 ? std::string() : req.target.mid(q + 1).toStdString()},
                               {"auth", req.header("authorization").startsWith("Bearer ") && req.header("authorization").size() > 7},
                               {"deviceId", req.header("deviceId").toStdString()},
                               {"status", r.status},
                               {"body", body}});
    return r;
}

HttpResponse BackendSimulator::control(const HttpRequest& req) {
    const QByteArray& p = req.path;
    const QByteArray& m = req.method;
    const nlohmann::json body = bodyObject(req);
    if (p == "/_sim/health") return plainJson(200, [&] {
            auto j = portsJson();
            j["event"] = "health";
            j["faults"] = ctx_->faults.toJson();
            return j;
        }());
    if (p == "/_sim/requests") {
        if (m == "DELETE") {
            ctx_->recorder.clearRequests();
            return plainJson(200, {{"cleared", true}});
        }
        return plainJson(200, ctx_->recorder.requests(queryValue(req, "since").toULongLong()));
    }
    if (p == "/_sim/faults") {
        if (m == "POST") {
            if (body.is_null()) return plainJson(400, {{"error", "the body must be a JSON object"}});
            const std::string err = applyFaults(body);
            if (!err.empty()) return plainJson(400, {{"error", err}});
        }
        return plainJson(200, ctx_->faults.toJson());
    }
    if (p == "/_sim/otp") {
        const std::string email = QByteArray::fromPercentEncoding(queryValue(req, "email")).trimmed().toLower().toStdString();
        const OtpRequest* r = ctx_->otp.latestFor(email);
        if (!r) return plainJson(404, {{"error", "no code was sent to this address"}});
        return plainJson(200, {{"email", r->email}, {"id", r->id}, {"code", r->code}, {"expiresMs", r->expiresMs}, {"used", r->used}});
    }
    if (p == "/_sim/qr/approve" && m == "POST") {
        if (body.is_null()) return plainJson(400, {{"error", "the body must be a JSON object"}});
        std::string code = textOf(body, "code"), email = textOf(body, "email"), errorCode;
        if (email.empty()) email = "phone@quorvex.test";
        const std::string status = api_->approveQr(code, email, &errorCode);
        if (status == "not_found") return plainJson(404, {{"error", "no pending QR code " + code}});
        return plainJson(200, {{"status", status}, {"code", errorCode}});
    }
    if (p == "/_sim/telemetry") return plainJson(200, ctx_->recorder.telemetry());
    if (p == "/_sim/state") {
        nlohmann::ordered_json regs = nlohmann::ordered_json::array();
        for (const auto& [dev, r] : ctx_->registry.byDevice())
            regs.push_back({{"deviceId", r.deviceId}, {"userId", r.userId}, {"serverId", r.serverId}, {"proto", r.proto},
                            {"address", r.address}, {"atMs", r.atMs}});
        const Egress e = public_->egress(QStringLiteral("127.0.0.1"));
        return plainJson(200, {{"users", ctx_->accounts.userCount()},
                               {"sessions", ctx_->accounts.sessionCount()},
                               {"registrations", regs},
                               {"tunnel", ctx_->tunnel.activeTool().toStdString()},
                               {"egressIp", e.ip}});
    }
    return plainJson(404, {{"error", "unknown control endpoint"}});
}

}  // namespace qx::sim
