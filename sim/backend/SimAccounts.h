#pragma once
// Accounts of the simulated backend: users, their devices and favourites, the
// session tokens (kept as hashes only) and push tokens. Persisted atomically to
// accounts.json in the state folder so a restarted simulator keeps its sessions.
#include <nlohmann/json.hpp>

#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qx::sim {

struct SimDevice {
    std::string id;  // the client's device id
    std::string name, type, os;
    std::int64_t createdMs = 0, lastActiveMs = 0;
};

struct SimUser {
    std::string id, publicId, email;
    bool anonymous = false;
    std::int64_t createdMs = 0;
    std::vector<SimDevice> devices;
    std::vector<std::string> favorites;
};

struct SimSession {
    std::string userId, deviceId;
    std::int64_t issuedMs = 0;
};

struct DeviceMeta {
    std::string id, name, type, os;
};

class SimAccounts {
public:
    // path: accounts.json; an unreadable file is moved aside and the store starts empty.
    SimAccounts(QString path, std::int64_t nowMs);

    SimUser* user(const std::string& id);
    SimUser* userByEmail(const std::string& email);
    // The anonymous account of a device, made on first use.
    SimUser& anonymousFor(const DeviceMeta& device, std::int64_t nowMs);
    SimUser& createEmailUser(const std::string& email, std::int64_t nowMs);

    // Adds or refreshes the device on the account; false when the account is full.
    bool attachDevice(SimUser& u, const DeviceMeta& device, int maxDevices, std::int64_t nowMs);
    bool removeDevice(SimUser& u, const std::string& deviceId);
    void touchDevice(const std::string& userId, const std::string& deviceId, std::int64_t nowMs);
    void deleteUser(const std::string& userId);

    // A new random session token for (user, device); only its hash is kept.
    std::string issueToken(const std::string& userId, const std::string& deviceId, std::int64_t nowMs);
    // The session of a token; ttlMs > 0 makes older sessions invalid.
    std::optional<SimSession> session(const std::string& token, std::int64_t nowMs, std::int64_t ttlMs) const;
    void dropSessions();  // every token becomes invalid
    void setPushToken(const std::string& deviceId, const std::string& token, const std::string& lang);

    std::size_t userCount() const { return users_.size(); }
    std::size_t sessionCount() const { return sessions_.size(); }
    const std::map<std::string, SimUser>& users() const { return users_; }
    QString loadWarning() const { return loadWarning_; }

    // Writes accounts.json (atomic replace). Errors are reported, never thrown.
    bool save(QString* error = nullptr) const;

private:
    void load(std::int64_t nowMs);
    std::string newId(std::string_view kind);

    QString path_;
    QString loadWarning_;
    std::map<std::string, SimUser> users_;
    std::map<std::string, SimSession> sessions_;  // by token hash
    std::map<std::string, std::string> anonByDevice_;
    std::map<std::string, nlohmann::json> pushTokens_;
};

// ISO 8601 UTC text with milliseconds.
std::string isoMs(std::int64_t ms);

}  // namespace qx::sim
