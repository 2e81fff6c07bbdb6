#include "E2eRig.h"

#include "app/core/api/ApiConfig.h"
#include "app/core/config/Deployment.h"
#include "app/core/net/TlsConfig.h"
#include "app/core/state/RealAdapters.h"
#include "app/core/store/SecureTokenStore.h"
#include "app/core/tunnel/VpnTunnel.h"
#include "platform/linux/store/LinuxSecureStorage.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QTimer>


#ifndef QX_BACKEND_SIM
#error "QX_BACKEND_SIM must name the built simulator"
#endif

namespace qx::e2e {

namespace {

constexpr int kSimStartMs = 20'000;

struct Outcome {
    bool done = false;
    std::string error;
};

Task<void> guarded(Task<void> work, std::shared_ptr<Outcome> out) {
    try {
        co_await work;
    } catch (const std::exception& e) {
        out->error = e.what();
    } catch (...) {
        out->error = "unknown error";
    }
    out->done = true;
}

Task<SecureTokenStore::Ptr> ready(SecureTokenStore::Ptr store) { co_return store; }

Task<void> saveProto(SecureTokenStore::Ptr store, std::string proto) { co_await store->saveProto(proto); }

Task<void> makeStore(std::string folder, std::shared_ptr<SecureTokenStore::Ptr> out) {
    *out = co_await SecureTokenStore::create(std::make_shared<LinuxSecureStorage>(folder));
}

Task<void> bootInto(AppDeps deps, AppState** out) { *out = co_await AppState::boot(std::move(deps)); }

}  // namespace

bool waitUntil(const std::function<bool()>& pred, int maxMs) {
    QElapsedTimer t;
    t.start();
    // Wakes the blocking wait below so the bound and the predicate are checked often.
    QTimer tick;
    tick.start(5);
    while (!pred()) {
        if (t.elapsed() > maxMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

std::vector<nlohmann::json> requestsTo(const std::vector<nlohmann::json>& log, const std::string& suffix) {
    std::vector<nlohmann::json> out;
    for (const auto& r : log) {
        const std::string path = r.value("path", "");
        if (path.size() >= suffix.size() && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0)
            out.push_back(r);
    }
    return out;
}

// ---- The simulator process ----

SimProcess::~SimProcess() { stop(); }

void SimProcess::stop() {
    nam_.reset();
    if (proc_.state() == QProcess::NotRunning) return;
    proc_.terminate();
    if (!proc_.waitForFinished(5000)) {
        proc_.kill();
        proc_.waitForFinished(2000);
    }
}

bool SimProcess::start(const QString& stateDir, const QString& controlDir, const QStringList& extraArgs,
                       std::string* error) {
    QStringList args{QStringLiteral("--state"), stateDir, QStringLiteral("--control"), controlDir,
                     QStringLiteral("--quiet")};
    args += extraArgs;
    proc_.setProcessChannelMode(QProcess::SeparateChannels);
    proc_.setStandardErrorFile(QProcess::nullDevice());
    proc_.start(QStringLiteral(QX_BACKEND_SIM), args);
    if (!proc_.waitForStarted(5000)) {
        *error = "simulator did not start: " + proc_.errorString().toStdString();
        return false;
    }
    if (!waitUntil([&] { return proc_.canReadLine() || proc_.state() == QProcess::NotRunning; }, kSimStartMs) ||
        !proc_.canReadLine()) {
        *error = "simulator gave no ports line";
        return false;
    }
    const auto line = nlohmann::json::parse(proc_.readLine().toStdString(), nullptr, false);
    if (!line.is_object() || line.value("event", "") != "listening" || !line["main"].is_number() ||
        !line["public"].is_number()) {
        *error = "simulator's ports line is not understood";
        return false;
    }
    mainPort = line["main"].get<quint16>();
    fallbackPort = line["fallback"].is_number() ? line["fallback"].get<quint16>() : 0;
    publicPort = line["public"].get<quint16>();
    caFile = QString::fromStdString(line.value("ca", ""));
    // Later stdout lines are drained so the child never blocks on a full pipe.
    QObject::connect(&proc_, &QProcess::readyReadStandardOutput, &proc_, [this] { proc_.readAllStandardOutput(); });
    tls_ = QSslConfiguration::defaultConfiguration();
    tls_.setCaCertificates(QSslCertificate::fromPath(caFile));
    nam_ = std::make_unique<QNetworkAccessManager>();
    return true;
}

SimReply SimProcess::request(const QByteArray& method, quint16 port, const QByteArray& path,
                             const nlohmann::json& body, const std::string& token, const std::string& deviceId,
                             int maxMs) {
    SimReply out;
    if (!nam_) return out;
    QNetworkRequest req(QUrl(QStringLiteral("https://127.0.0.1:%1").arg(port) + QString::fromUtf8(path)));
    req.setSslConfiguration(tls_);
    req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    req.setRawHeader("deviceId", QByteArray::fromStdString(deviceId));
    req.setRawHeader("os", "windows");
    req.setRawHeader("version", "0.0.36");
    req.setRawHeader("deviceName", "E2E rig");
    req.setRawHeader("deviceType", "desktop");
    if (!token.empty()) req.setRawHeader("Authorization", QByteArray::fromStdString("Bearer " + token));
    const QByteArray data = body.is_null() ? QByteArray() : QByteArray::fromStdString(body.dump());
    QNetworkReply* r = nam_->sendCustomRequest(req, method, data);
    const bool finished = waitUntil([r] { return r->isFinished(); }, maxMs);
    if (finished) {
        out.status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        out.json = nlohmann::json::parse(r->readAll().toStdString(), nullptr, false);
        if (out.json.is_discarded()) out.json = nullptr;
    } else {
        r->abort();
    }
    r->deleteLater();
    return out;
}

SimReply SimProcess::control(const QByteArray& method, const QByteArray& path, const nlohmann::json& body) {
    return request(method, publicPort, path, body);
}

std::vector<nlohmann::json> SimProcess::requests() {
    const SimReply r = control("GET", "/_sim/requests");
    std::vector<nlohmann::json> out;
    if (r.json.is_array())
        for (const auto& item : r.json) out.push_back(item);
    return out;
}

bool SimProcess::faults(const nlohmann::json& change) { return control("POST", "/_sim/faults", change).status == 200; }

// ---- The rig ----

E2eRig::E2eRig() = default;

E2eRig::~E2eRig() {
    shutDown();
    listeners_.clear();
    sim.stop();
    if (started_) {
        resetTlsConfiguration();
        ApiConfig::reset();
        Deployment::setCurrent(Deployment::fromEnvironment());
    }
}

bool E2eRig::start(const QStringList& simArgs) {
    if (!dir_.isValid() || !tools.isValid()) {
        error = "temporary folders could not be made";
        return false;
    }
    // Runs of this rig on one machine (other checkouts, other presets) each take
    // their own 127.N.*.* for the servers: the race's listeners bind there.
    if (!netLock_) {
        for (int k = 0; k < 150 && !netLock_; ++k) {
            const int net = 100 + static_cast<int>((QCoreApplication::applicationPid() + k) % 150);
            auto lock = std::make_unique<QTcpServer>();
            if (lock->listen(QHostAddress(QStringLiteral("127.%1.0.1").arg(net)), AppState::kProbePort)) {
                netLock_ = std::move(lock);
                serverNet_ = net;
            }
        }
        if (!netLock_) {
            error = "no free 127.N.0.1:8443 for the servers' addresses";
            return false;
        }
    }
    QStringList args = simArgs;
    args << QStringLiteral("--server-net") << QString::number(serverNet_);
    if (!sim.start(dir_.path() + QStringLiteral("/sim"), QString::fromStdString(tools.controlDir()), args, &error))
        return false;
    started_ = true;
    const std::string pub = "127.0.0.1:" + std::to_string(sim.publicPort);
    Deployment d = Deployment::fromEnvironment();
    d.apiHost = "127.0.0.1:" + std::to_string(sim.mainPort);
    d.apiHost2 = sim.fallbackPort ? "127.0.0.1:" + std::to_string(sim.fallbackPort) : std::string();
    d.geoIpHost = d.probeHost = d.ipEchoHost = pub;
    d.traceUrl = "https://" + pub + "/cdn-cgi/trace";
    d.extraCaFile = sim.caFile.toStdString();
    Deployment::setCurrent(d);
    ApiConfig::reset();
    resetTlsConfiguration();
    tools.useAsSystemFolder();
    return true;
}

std::vector<nlohmann::json> E2eRig::bestServers() {
    std::vector<nlohmann::json> out;
    // The fallback host answers even when the main one is down.
    const quint16 port = sim.fallbackPort ? sim.fallbackPort : sim.mainPort;
    const SimReply login = sim.request("POST", port, "/quorvex/api/user/v2/auth/anonymousUser",
                                       {{"deviceId", "e2e-rig"}, {"deviceName", "E2E rig"}, {"deviceType", "desktop"}});
    std::string token;
    if (login.json.is_object() && login.json["data"].is_object()) {
        const auto& d = login.json["data"];
        if (d.contains("accessToken") && d["accessToken"].is_string()) token = d["accessToken"].get<std::string>();
        else if (d.contains("token") && d["token"].is_string()) token = d["token"].get<std::string>();
    }
    if (!token.empty()) {
        const SimReply best = sim.request("GET", port, "/quorvex/api/user/v3/server/best", nullptr, token);
        if (best.json.is_object() && best.json["data"].is_array())
            for (const auto& server : best.json["data"]) out.push_back(server);
    }
    sim.control("DELETE", "/_sim/requests");
    return out;
}

bool E2eRig::listenAt(const std::string& ip) {
    auto server = std::make_unique<QTcpServer>();
    if (!server->listen(QHostAddress(QString::fromStdString(ip)), AppState::kProbePort)) return false;
    listeners_.push_back(std::move(server));
    return true;
}

bool E2eRig::scanQr(const std::string& email) {
    QStringList args{QStringLiteral("scan"), QStringLiteral("--state"), dir_.path() + QStringLiteral("/sim")};
    if (!email.empty()) args << QStringLiteral("--email") << QString::fromStdString(email);
    QProcess scan;
    scan.start(QStringLiteral(QX_BACKEND_SIM), args);
    if (!scan.waitForFinished(10'000)) {
        scan.kill();
        scan.waitForFinished(1000);
        error = "scan did not finish";
        return false;
    }
    if (scan.exitStatus() != QProcess::NormalExit || scan.exitCode() != 0) {
        error = "scan failed: " + scan.readAllStandardError().toStdString();
        return false;
    }
    return true;
}

bool E2eRig::prepare(const std::string& proto, AppDeps* out) {
    auto store = std::make_shared<SecureTokenStore::Ptr>();
    if (!run(makeStore(storeDir().toStdString(), store)) || !*store) return false;
    if (!run(saveProto(*store, proto))) return false;

    ApiIdentity identity;
    identity.appVersion = [] { return std::string("0.0.36"); };
    identity.deviceName = [] { return std::string("E2E PC"); };
    identity.deviceType = [] { return std::string("desktop"); };
    AppDeps deps = realAppDeps(runner_, identity);
    SecureTokenStore::Ptr opened = *store;
    deps.openStore = [opened] { return SharedResult<SecureTokenStore::Ptr>(ready(opened)); };
    VpnTunnel::Options topt;
    topt.runnerDir = tools.runnerDir();
    topt.tempDir = dir_.path().toStdString();
    ProcessRunner* runner = &runner_;
    deps.makeTunnel = [runner, topt] {
        return std::unique_ptr<AppTunnel>(std::make_unique<VpnTunnelAdapter>(std::make_unique<VpnTunnel>(*runner, topt)));
    };
    deps.deviceLang = [] { return std::string("en"); };
    *out = std::move(deps);
    return true;
}

bool E2eRig::boot(const std::string& proto) {
    AppDeps deps;
    if (!prepare(proto, &deps)) return false;
    return run(bootInto(std::move(deps), &state)) && state;
}

bool E2eRig::run(Task<void> work, int maxMs) {
    auto out = std::make_shared<Outcome>();
    spawn(guarded(std::move(work), out), "e2e");
    if (!waitUntil([&] { return out->done; }, maxMs)) {
        error = "timed out";
        return false;
    }
    if (!out->error.empty()) {
        error = out->error;
        return false;
    }
    return true;
}

void E2eRig::shutDown() {
    if (!state) return;
    if (state->conn() == VpnConn::on) run(state->disconnect(), 5000);
    else if (state->conn() == VpnConn::connecting) state->cancelConnecting();
    waitUntil([&] { return state->conn() == VpnConn::off; }, 5000);
    state->stopProfileWatch();
    // Requests still in flight (a geo or best-list refresh) and the probes of a
    // best-server race (bounded by their time-out) end before the state goes, so
    // nothing resumes into it or waits on a reply that dies with it; its own timers
    // die with it.
    auto* real = dynamic_cast<ApiBackend*>(state->api());
    const auto drained = [&] { return !real || real->api().requestsInFlight() == 0; };
    waitUntil([] { return false; }, 300);
    waitUntil(drained, 10000);
    waitUntil([] { return false; }, static_cast<int>(AppState::kProbeTimeoutMs) + 200);
    waitUntil(drained, 10000);
    // A tool run still going (a stage check after the window came back) resumes into the state.
    waitUntil([&] { return runner_.inFlight() == 0; }, 10000);
    delete state;
    state = nullptr;
}

}  // namespace qx::e2e
