#include "SimTestSupport.h"

#include <qcoro/qcoronetworkreply.h>
#include <sodium.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QThread>

namespace qx::sim::testing {

nlohmann::json Reply::json() const {
    return nlohmann::json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
}

QByteArray Reply::header(const QByteArray& name) const {
    for (const auto& [k, v] : headers)
        if (k.toLower() == name.toLower()) return v;
    return {};
}

bool Reply::ok() const {
    const auto j = json();
    return j.is_object() && j.value("success", false) == true;
}

std::string Reply::message() const {
    const auto j = json();
    return j.is_object() && j.contains("message") && j["message"].is_string() ? j["message"].get<std::string>() : "";
}

std::string Reply::code() const {
    const auto d = data();
    return d.is_object() && d.contains("code") && d["code"].is_string() ? d["code"].get<std::string>() : "";
}

nlohmann::json Reply::data() const {
    const auto j = json();
    return j.is_object() && j.contains("data") ? j["data"] : nlohmann::json();
}

SimClient::SimClient(const QString& caFile) {
    QFile f(caFile);
    f.open(QIODevice::ReadOnly);
    tls_ = QSslConfiguration::defaultConfiguration();
    tls_.setCaCertificates(QSslCertificate::fromData(f.readAll(), QSsl::Pem));
}

QNetworkReply* SimClient::start(const QByteArray& method, quint16 port, const QByteArray& path, const nlohmann::json& body,
                                const std::string& token, const std::string& deviceId) {
    QNetworkRequest req(QUrl(QStringLiteral("https://127.0.0.1:%1").arg(port) + QString::fromUtf8(path)));
    req.setSslConfiguration(tls_);
    req.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    req.setTransferTimeout(5000);  // a safety net for the test, not behaviour under test
    req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    req.setRawHeader("deviceId", QByteArray::fromStdString(deviceId));
    req.setRawHeader("os", "windows");
    req.setRawHeader("version", "0.0.36");
    req.setRawHeader("deviceName", "Test PC");
    req.setRawHeader("deviceType", "desktop");
    if (!token.empty()) req.setRawHeader("Authorization", QByteArray::fromStdString("Bearer " + token));
    const QByteArray data = body.is_null() ? QByteArray() : QByteArray::fromStdString(body.dump());
    return nam_.sendCustomRequest(req, method, data);
}

Reply SimClient::finish(QNetworkReply* r) {
    QCoro::waitFor(qCoro(r).waitForFinished());
    Reply out;
    out.error = r->error();
    out.status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    out.body = r->readAll();
    out.headers = r->rawHeaderPairs();
    r->deleteLater();
    return out;
}

Reply SimClient::send(const QByteArray& method, quint16 port, const QByteArray& path, const nlohmann::json& body,
                      const std::string& token, const std::string& deviceId) {
    return finish(start(method, port, path, body, token, deviceId));
}

SimHarness::SimHarness(SimOptions opt, Clock* clock) {
    state = dir.path() + QStringLiteral("/state");
    opt.stateDir = state;
    opt.quiet = true;
    sim = std::make_unique<BackendSimulator>(opt, clock ? *clock : Clock::instance());
    started = sim->start(&error);
    if (started) client = std::make_unique<SimClient>(sim->caFile());
}

Reply SimHarness::api(const QByteArray& method, const QByteArray& path, const nlohmann::json& body,
                      const std::string& token, const std::string& deviceId) {
    return client->send(method, sim->mainPort(), "/quorvex/api" + path, body, token, deviceId);
}

Reply SimHarness::control(const QByteArray& method, const QByteArray& path, const nlohmann::json& body) {
    return client->send(method, sim->publicPort(), path, body);
}

std::string SimHarness::anonymous(const std::string& deviceId) {
    const Reply r = api("POST", "/user/v2/auth/anonymousUser",
                        {{"deviceId", deviceId}, {"deviceName", "Test PC"}, {"deviceType", "desktop"}}, {}, deviceId);
    const auto d = r.data();
    return d.is_object() && d.contains("accessToken") ? d["accessToken"].get<std::string>() : "";
}

std::string SimHarness::readLatestOtpCode() const {
    QFile f(state + QStringLiteral("/otp-latest.json"));
    if (!f.open(QIODevice::ReadOnly)) return {};
    const auto j = nlohmann::json::parse(f.readAll().toStdString(), nullptr, false);
    return j.is_object() ? j.value("code", "") : "";
}

std::string SimHarness::otpLogin(const std::string& email, const std::string& deviceId, Reply* verify) {
    const Reply sent = api("POST", "/user/v2/auth/otp/send", {{"email", email}, {"lang", "en"}}, {}, deviceId);
    const auto d = sent.data();
    const std::string id = d.is_object() ? d.value("id", "") : "";
    const Reply v = api("POST", "/user/v2/auth/otp/verify",
                        {{"code", readLatestOtpCode()}, {"id", id}, {"deviceName", "PC " + deviceId}, {"deviceType", "desktop"}},
                        {}, deviceId);
    if (verify) *verify = v;
    const auto vd = v.data();
    return v.ok() && vd.is_object() ? vd.value("accessToken", "") : "";
}

bool spinUntilImpl(const std::function<bool()>& pred, int maxMs) {
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > maxMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

std::pair<std::string, std::string> newKeyPair() {
    unsigned char pk[32], sk[32];
    crypto_box_keypair(pk, sk);
    auto b64 = [](const unsigned char* d) {
        char out[64];
        sodium_bin2base64(out, sizeof out, d, 32, sodium_base64_VARIANT_ORIGINAL);
        return std::string(out);
    };
    return {b64(sk), b64(pk)};
}

}  // namespace qx::sim::testing
