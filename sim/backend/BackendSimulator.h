#pragma once
// The local service simulator: the backend interface, the public services and
// the /_sim control endpoints over HTTPS on 127.0.0.1, with a certificate from
// a CA it makes in its state folder. Listens on a main port, a fallback port
// (the second API host) and a public port (public services and control, which
// stay up while the main host is "down").
#include "base/async/Clock.h"
#include "sim/backend/SimOptions.h"

#include <nlohmann/json.hpp>

#include <QObject>
#include <QString>

#include <memory>

namespace qx::sim {

struct SimContext;
class SimApi;
class SimPublic;
class SimListener;
struct HttpRequest;
struct HttpResponse;
class SimUpdates;

class BackendSimulator : public QObject {
public:
    explicit BackendSimulator(SimOptions options, Clock& clock = Clock::instance(), QObject* parent = nullptr);
    ~BackendSimulator() override;

    // Makes or reuses the certificates, opens the listeners, writes ports.json.
    bool start(QString* error);

    quint16 mainPort() const;
    quint16 fallbackPort() const;  // 0 when there is none
    quint16 publicPort() const;    // 0 when there is none
    QString caFile() const;
    // The line printed on stdout at start (also the content of ports.json).
    nlohmann::ordered_json portsJson() const;

    SimContext& context() { return *ctx_; }
    // The same as POST /_sim/faults; returns an error text for a bad change.
    std::string applyFaults(const nlohmann::json& changes);

private:
    HttpResponse handle(const QString& role, const HttpRequest& req, const QString& peer);
    HttpResponse control(const HttpRequest& req);
    bool preparePki(QString* error);

    std::unique_ptr<SimContext> ctx_;
    std::unique_ptr<SimApi> api_;
    std::unique_ptr<SimPublic> public_;
    std::unique_ptr<SimUpdates> updates_;
    std::unique_ptr<SimListener> main_, fallback_, publicListener_;
    QString pkiDir_;
};

}  // namespace qx::sim
