#pragma once
// The whole application on real processes and sockets: qx_backend_sim as a
// child process, the deployment pointed at it, the real Api, the sealed-file
// store in a temporary folder, the real VpnTunnel over QtProcessRunner with the
// fake tunnel programs in a temporary runner folder, and the real clock.
// Shared by the end-to-end tests and the connect benchmark.
#include "base/async/Task.h"
#include "app/core/state/AppState.h"
#include "platform/linux/QtProcessRunner.h"
#include "sim/faketool/FakeToolFolder.h"
#include "tests/core/tunnel/ToolRig.h"

#include <nlohmann/json.hpp>

#include <QNetworkAccessManager>
#include <QProcess>
#include <QSslConfiguration>
#include <QStringList>
#include <QTcpServer>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qx::e2e {

struct SimReply {
    int status = 0;       // 0: no answer
    nlohmann::json json;  // null when the body is not JSON
};

// qx_backend_sim in its own state folder; SIGTERM (then kill) when destroyed.
class SimProcess {
public:
    SimProcess() = default;
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    // Starts it and reads its ports line (bounded); false with *error set on failure.
    bool start(const QString& stateDir, const QString& controlDir, const QStringList& extraArgs, std::string* error);
    void stop();

    quint16 mainPort = 0;
    quint16 fallbackPort = 0;
    quint16 publicPort = 0;
    QString caFile;

    // One HTTPS request to a port of the simulator, trusting its CA; bounded by maxMs.
    SimReply request(const QByteArray& method, quint16 port, const QByteArray& path,
                     const nlohmann::json& body = nullptr, const std::string& token = {},
                     const std::string& deviceId = "e2e-rig", int maxMs = 5000);
    SimReply control(const QByteArray& method, const QByteArray& path, const nlohmann::json& body = nullptr);
    // The recorded backend and public requests of this run (GET /_sim/requests).
    std::vector<nlohmann::json> requests();
    // Changes fault knobs (POST /_sim/faults); true when accepted.
    bool faults(const nlohmann::json& change);

private:
    QProcess proc_;
    std::unique_ptr<QNetworkAccessManager> nam_;
    QSslConfiguration tls_;
};

// Spins the event loop until pred holds or maxMs of real time passed.
bool waitUntil(const std::function<bool()>& pred, int maxMs);

class E2eRig {
public:
    E2eRig();
    ~E2eRig();
    E2eRig(const E2eRig&) = delete;
    E2eRig& operator=(const E2eRig&) = delete;

    // The simulator with these extra arguments, and the deployment, TLS trust,
    // system folder and API hosts pointed at it.
    bool start(const QStringList& simArgs = {});
    // The simulator's best list as a fresh caller of this machine gets it, asked
    // with an account of its own so the application's account stays untouched;
    // the request log is cleared afterwards.
    std::vector<nlohmann::json> bestServers();
    // A listener on ip:8443, where the connect race knocks.
    bool listenAt(const std::string& ip);
    // Stores the protocol choice and gives the real set over the rig's store and runner folder.
    bool prepare(const std::string& proto, AppDeps* deps);
    // prepare, then AppState::boot over the real set.
    bool boot(const std::string& proto = "wireguard");
    // Runs work to its end on the loop; false (and error set) on a throw or after maxMs.
    bool run(Task<void> work, int maxMs = 10'000);
    // Disconnects when needed, lets the state settle and frees it.
    void shutDown();
    // `qx_backend_sim scan` on this run's state folder: approves the newest QR code (bounded, 10 s).
    bool scanQr(const std::string& email = {});
    // The folder of the store prepare() opens (the shipped program can be pointed at it).
    QString storeDir() const { return dir_.path() + QStringLiteral("/store"); }

    AppState* state = nullptr;
    sim::FakeToolFolder tools;
    SimProcess sim;
    std::string error;

private:
    QTemporaryDir dir_;
    QtProcessRunner processes_;
    test::CountingRunner runner_{processes_};  // shutDown waits for the tool runs still in flight
    std::vector<std::unique_ptr<QTcpServer>> listeners_;
    std::unique_ptr<QTcpServer> netLock_;  // 127.N.0.1:8443 held while this rig owns 127.N.*.*
    int serverNet_ = 0;
    bool started_ = false;
};

// The requests of a log whose path ends with suffix, in order.
std::vector<nlohmann::json> requestsTo(const std::vector<nlohmann::json>& log, const std::string& suffix);

}  // namespace qx::e2e
