#pragma once
// The backend's REST interface under "/quorvex/api": sign-in, profile, servers,
// favourites, device registration, devices, QR sign-in, games, configuration
// and telemetry, answered in the backend's envelope.
#include "sim/backend/SimContext.h"
#include "sim/backend/SimHttp.h"

#include <optional>

namespace qx::sim {

class SimApi {
public:
    static constexpr const char* kBase = "/quorvex/api";

    explicit SimApi(SimContext& ctx) : ctx_(ctx) {}

    // path is the part after kBase.
    HttpResponse handle(const HttpRequest& req, const QByteArray& path);

    // Approves a pending QR code for the account of this e-mail address (made
    // when missing). Returns "verified", "error" (with *code) or "not_found".
    std::string approveQr(const std::string& code, const std::string& email, std::string* errorCode);

private:
    struct Caller {
        SimUser* user = nullptr;
        DeviceMeta device;
    };
    std::optional<Caller> authenticate(const HttpRequest& req);
    static DeviceMeta deviceOf(const HttpRequest& req, const nlohmann::json& body);
    Json userJson(const SimUser& u) const;
    std::string callerCountry(const HttpRequest& req) const;
    HttpResponse signedIn(SimUser& u, const DeviceMeta& d);

    HttpResponse appConfig();
    HttpResponse anonymous(const HttpRequest& req, const nlohmann::json& body);
    HttpResponse otpSend(const nlohmann::json& body);
    HttpResponse otpVerify(const HttpRequest& req, const nlohmann::json& body);
    HttpResponse linkEmail(Caller& c, const nlohmann::json& body);
    HttpResponse serverList(const HttpRequest& req, int kind);
    HttpResponse favorites(const HttpRequest& req, Caller& c, const nlohmann::json& body);
    HttpResponse registerDevice(Caller& c, const nlohmann::json& body);
    HttpResponse devices(Caller& c);
    HttpResponse deleteDevice(Caller& c, const std::string& id);
    HttpResponse deleteAccount(Caller& c);
    HttpResponse pushToken(const HttpRequest& req, const nlohmann::json& body);
    HttpResponse qrGenerate(Caller& c, const nlohmann::json& body);
    HttpResponse qrPoll(Caller& c, const nlohmann::json& body);
    HttpResponse gameCatalog(const HttpRequest& req);
    HttpResponse gameLatency(const HttpRequest& req);
    HttpResponse collect(const nlohmann::json& body);
    static HttpResponse otpFailure(SimOtp::Check check);

    SimContext& ctx_;
};

// The query value of a request target, as sent (not decoded).
QByteArray queryValue(const HttpRequest& req, const QByteArray& name);

}  // namespace qx::sim
