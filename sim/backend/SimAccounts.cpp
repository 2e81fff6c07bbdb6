#include "sim/backend/SimAccounts.h"

#include "app/core/util/Random.h"
#include "sim/backend/SimCrypto.h"

#include <QDateTime>
#include <QFile>
#include <QSaveFile>

#include <algorithm>

namespace qx::sim {

using nlohmann::json;

std::string isoMs(std::int64_t ms) {
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs).toStdString();
}

namespace {

json deviceToJson(const SimDevice& d) {
    return {{"id", d.id}, {"name", d.name}, {"type", d.type}, {"os", d.os},
            {"createdMs", d.createdMs}, {"lastActiveMs", d.lastActiveMs}};
}

SimDevice deviceFromJson(const json& j) {
    SimDevice d;
    d.id = j.value("id", "");
    d.name = j.value("name", "");
    d.type = j.value("type", "");
    d.os = j.value("os", "");
    d.createdMs = j.value("createdMs", std::int64_t{0});
    d.lastActiveMs = j.value("lastActiveMs", std::int64_t{0});
    return d;
}

}  // namespace

SimAccounts::SimAccounts(QString path, std::int64_t nowMs) : path_(std::move(path)) { load(nowMs); }

void SimAccounts::load(std::int64_t nowMs) {
    QFile f(path_);
    if (!f.exists()) return;
    if (!f.open(QIODevice::ReadOnly)) {
        loadWarning_ = QStringLiteral("cannot read %1; starting without accounts").arg(path_);
        return;
    }
    const QByteArray raw = f.readAll();
    f.close();
    try {
        const json root = json::parse(raw.constData(), raw.constData() + raw.size());
        for (const auto& u : root.at("users")) {
            SimUser user;
            user.id = u.at("id").get<std::string>();
            user.publicId = u.value("publicId", "");
            user.email = u.value("email", "");
            user.anonymous = u.value("anonymous", false);
            user.createdMs = u.value("createdMs", std::int64_t{0});
            if (auto d = u.find("devices"); d != u.end())
                for (const auto& dev : *d) user.devices.push_back(deviceFromJson(dev));
            if (auto f = u.find("favorites"); f != u.end())
                for (const auto& k : *f) user.favorites.push_back(k.get<std::string>());
            users_[user.id] = std::move(user);
        }
        if (auto ss = root.find("sessions"); ss != root.end())
            for (const auto& [hash, s] : ss->items())
                sessions_[hash] = {s.at("userId").get<std::string>(), s.value("deviceId", ""),
                                   s.value("issuedMs", std::int64_t{0})};
        if (auto a = root.find("anonByDevice"); a != root.end())
            for (const auto& [dev, uid] : a->items()) anonByDevice_[dev] = uid.get<std::string>();
        if (auto p = root.find("pushTokens"); p != root.end())
            for (const auto& [dev, v] : p->items()) pushTokens_[dev] = v;
    } catch (const std::exception& e) {
        // Keep the broken file for a look instead of overwriting it.
        users_.clear();
        sessions_.clear();
        anonByDevice_.clear();
        pushTokens_.clear();
        const QString aside = path_ + QStringLiteral(".bad-") + QString::number(nowMs);
        QFile::rename(path_, aside);
        loadWarning_ = QStringLiteral("%1 was unreadable (%2); moved to %3").arg(path_, QString::fromUtf8(e.what()), aside);
    }
}

bool SimAccounts::save(QString* error) const {
    json users = json::array();
    for (const auto& [id, u] : users_) {
        json devices = json::array();
        for (const auto& d : u.devices) devices.push_back(deviceToJson(d));
        users.push_back({{"id", u.id}, {"publicId", u.publicId}, {"email", u.email}, {"anonymous", u.anonymous},
                         {"createdMs", u.createdMs}, {"devices", devices}, {"favorites", u.favorites}});
    }
    json sessions = json::object();
    for (const auto& [hash, s] : sessions_)
        sessions[hash] = {{"userId", s.userId}, {"deviceId", s.deviceId}, {"issuedMs", s.issuedMs}};
    const json root = {{"users", users},
                       {"sessions", sessions},
                       {"anonByDevice", anonByDevice_},
                       {"pushTokens", pushTokens_}};
    // Device names come from request headers and may not be valid UTF-8.
    const std::string text = root.dump(1, ' ', false, json::error_handler_t::replace);
    QSaveFile f(path_);
    if (!f.open(QIODevice::WriteOnly) || f.write(text.data(), static_cast<qint64>(text.size())) < 0 || !f.commit()) {
        if (error) *error = f.errorString();
        return false;
    }
    return true;
}

std::string SimAccounts::newId(std::string_view) { return Random::instance().hex(12); }

SimUser* SimAccounts::user(const std::string& id) {
    auto it = users_.find(id);
    return it == users_.end() ? nullptr : &it->second;
}

SimUser* SimAccounts::userByEmail(const std::string& email) {
    for (auto& [id, u] : users_)
        if (!u.email.empty() && u.email == email) return &u;
    return nullptr;
}

SimUser& SimAccounts::anonymousFor(const DeviceMeta& device, std::int64_t nowMs) {
    if (auto it = anonByDevice_.find(device.id); it != anonByDevice_.end())
        if (SimUser* u = user(it->second); u && u->anonymous) return *u;
    SimUser u;
    u.id = newId("user");
    u.publicId = "QX" + std::to_string(10'000'000 + Random::instance().below(90'000'000));
    u.anonymous = true;
    u.createdMs = nowMs;
    const std::string id = u.id;
    users_[id] = std::move(u);
    anonByDevice_[device.id] = id;
    return users_[id];
}

SimUser& SimAccounts::createEmailUser(const std::string& email, std::int64_t nowMs) {
    SimUser u;
    u.id = newId("user");
    u.publicId = "QX" + std::to_string(10'000'000 + Random::instance().below(90'000'000));
    u.email = email;
    u.createdMs = nowMs;
    const std::string id = u.id;
    users_[id] = std::move(u);
    return users_[id];
}

bool SimAccounts::attachDevice(SimUser& u, const DeviceMeta& device, int maxDevices, std::int64_t nowMs) {
    for (auto& d : u.devices)
        if (d.id == device.id) {
            if (!device.name.empty()) d.name = device.name;
            if (!device.type.empty()) d.type = device.type;
            if (!device.os.empty()) d.os = device.os;
            d.lastActiveMs = nowMs;
            return true;
        }
    if (static_cast<int>(u.devices.size()) >= maxDevices) return false;
    u.devices.push_back({device.id, device.name, device.type, device.os, nowMs, nowMs});
    return true;
}

bool SimAccounts::removeDevice(SimUser& u, const std::string& deviceId) {
    const auto before = u.devices.size();
    std::erase_if(u.devices, [&](const SimDevice& d) { return d.id == deviceId; });
    std::erase_if(sessions_, [&](const auto& kv) { return kv.second.userId == u.id && kv.second.deviceId == deviceId; });
    return u.devices.size() != before;
}

void SimAccounts::touchDevice(const std::string& userId, const std::string& deviceId, std::int64_t nowMs) {
    if (SimUser* u = user(userId))
        for (auto& d : u->devices)
            if (d.id == deviceId) d.lastActiveMs = nowMs;
}

void SimAccounts::deleteUser(const std::string& userId) {
    users_.erase(userId);
    std::erase_if(sessions_, [&](const auto& kv) { return kv.second.userId == userId; });
    std::erase_if(anonByDevice_, [&](const auto& kv) { return kv.second == userId; });
}

std::string SimAccounts::issueToken(const std::string& userId, const std::string& deviceId, std::int64_t nowMs) {
    const std::string token = "qxs_" + Random::instance().hex(24);
    sessions_[hashHex(token)] = {userId, deviceId, nowMs};
    return token;
}

std::optional<SimSession> SimAccounts::session(const std::string& token, std::int64_t nowMs, std::int64_t ttlMs) const {
    if (token.empty()) return std::nullopt;
    auto it = sessions_.find(hashHex(token));
    if (it == sessions_.end()) return std::nullopt;
    if (ttlMs > 0 && nowMs - it->second.issuedMs >= ttlMs) return std::nullopt;
    if (!users_.count(it->second.userId)) return std::nullopt;
    return it->second;
}

void SimAccounts::dropSessions() { sessions_.clear(); }

void SimAccounts::setPushToken(const std::string& deviceId, const std::string& token, const std::string& lang) {
    pushTokens_[deviceId] = {{"tokenHash", hashHex(token)}, {"lang", lang}};
}

}  // namespace qx::sim
