#pragma once
// A running simulator in a temporary state folder and a small HTTPS client
// that trusts its CA, for the simulator's tests.
#include "sim/backend/BackendSimulator.h"
#include "sim/backend/SimContext.h"

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QTemporaryDir>

#include <memory>
#include <string>

namespace qx::sim::testing {

struct Reply {
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    int status = 0;
    QByteArray body;
    QList<QNetworkReply::RawHeaderPair> headers;
    nlohmann::json json() const;  // null when the body is not JSON
    QByteArray header(const QByteArray& name) const;
    // Shorthands for the backend's envelope.
    bool ok() const;
    std::string message() const;
    std::string code() const;
    nlohmann::json data() const;
};

class SimClient {
public:
    explicit SimClient(const QString& caFile);

    Reply send(const QByteArray& method, quint16 port, const QByteArray& path, const nlohmann::json& body = nullptr,
               const std::string& token = {}, const std::string& deviceId = "dev-test");
    // Starts a request and returns the reply without waiting.
    QNetworkReply* start(const QByteArray& method, quint16 port, const QByteArray& path,
                         const nlohmann::json& body = nullptr, const std::string& token = {},
                         const std::string& deviceId = "dev-test");
    static Reply finish(QNetworkReply* r);

private:
    QNetworkAccessManager nam_;
    QSslConfiguration tls_;
};

// Simulator plus client in one fixture helper.
struct SimHarness {
    explicit SimHarness(SimOptions opt = {}, Clock* clock = nullptr);

    QTemporaryDir dir;
    QString state;
    std::unique_ptr<BackendSimulator> sim;
    std::unique_ptr<SimClient> client;
    bool started = false;
    QString error;

    Reply api(const QByteArray& method, const QByteArray& path, const nlohmann::json& body = nullptr,
              const std::string& token = {}, const std::string& deviceId = "dev-test");
    Reply control(const QByteArray& method, const QByteArray& path, const nlohmann::json& body = nullptr);
    // Anonymous sign-in; the token.
    std::string anonymous(const std::string& deviceId);
    // Sign-in with a one-time code through the state folder; the token (empty on failure).
    std::string otpLogin(const std::string& email, const std::string& deviceId, Reply* verify = nullptr);
    std::string readLatestOtpCode() const;
};

// A waiting loop over the event loop, bounded by maxMs of real time.
template <typename Pred>
bool spinUntil(Pred pred, int maxMs = 3000);
bool spinUntilImpl(const std::function<bool()>& pred, int maxMs);
template <typename Pred>
bool spinUntil(Pred pred, int maxMs) {
    return spinUntilImpl(pred, maxMs);
}

// A fresh X25519 key pair: (secret, public) in base64.
std::pair<std::string, std::string> newKeyPair();

}  // namespace qx::sim::testing
