#pragma once
// QR sign-in sessions: a device asks for a code, a phone (the `scan` command or
// the control endpoint) approves it for an account, the device's poll then gets
// a token. Pending codes are listed in qr-pending.json; approvals dropped into
// qr-approve/<CODE>.json by the scan command are picked up at the next poll.
#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace qx::sim {

struct QrSession {
    std::string sessionId, code;
    std::string userId, deviceId;  // who asked (the device to sign in)
    std::string deviceName, deviceType, os;
    std::int64_t createdMs = 0, expiresMs = 0;
    std::string status = "pending";  // pending, verified, error
    std::string errorCode;           // DEVICE_LIMIT
    std::string token;               // handed out once verified
    std::int64_t verifiedMs = 0;
};

class SimQr {
public:
    static constexpr std::int64_t kVerifiedGraceMs = 10'000;  // a lost "verified" answer can be polled again

    SimQr(QString stateDir, std::int64_t ttlMs);

    QrSession& create(QrSession s, std::int64_t nowMs);
    QrSession* bySession(const std::string& sessionId, std::int64_t nowMs);
    QrSession* byCode(const std::string& code, std::int64_t nowMs);
    // An approval file written by the scan command for this code: the e-mail address in it.
    std::optional<std::string> takeDroppedApproval(const std::string& code);
    void expire(std::int64_t nowMs);
    void writePending(std::int64_t nowMs) const;

    // Short code as typed by a person: upper case, blanks removed.
    static std::string normalizeCode(const std::string& text);

private:
    QString stateDir_;
    std::int64_t ttlMs_;
    std::map<std::string, QrSession> sessions_;
};

}  // namespace qx::sim
