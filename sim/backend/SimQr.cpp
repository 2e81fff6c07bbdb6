/*
 * Keeps sign-in sessions in a map by session id and mirrors the pending ones to disk. Both lookups
 * run expire first, so a session they return is still valid at the given time. Approvals come the
 * other way, as files named after the code that are read once and deleted. Callers change a
 * session through the returned pointer or reference, so the list on disk follows such a change
 * only when writePending runs again.
 */
#include "sim/backend/SimQr.h"

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <cctype>

namespace qx::sim {

SimQr::SimQr(QString stateDir, std::int64_t ttlMs) : stateDir_(std::move(stateDir)), ttlMs_(ttlMs) {
    QDir(stateDir_).mkpath(QStringLiteral("qr-approve"));
}

// Everything but letters and digits goes, not only blanks: "ab-12 c" becomes "AB12C". byCode
// compares this form with the stored code, so sessions must be created with codes already in it.
std::string SimQr::normalizeCode(const std::string& text) {
    std::string out;
    for (char c : text)
        if (std::isalnum(static_cast<unsigned char>(c))) out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

QrSession& SimQr::create(QrSession s, std::int64_t nowMs) {
    s.createdMs = nowMs;
    s.expiresMs = nowMs + ttlMs_;
    // std::move is only a cast here, so the key is read before the session is moved from. The
    // reference stays valid until the session is erased, because std::map doesn't relocate its
    // elements.
    auto& slot = sessions_[s.sessionId] = std::move(s);
    writePending(nowMs);
    return slot;
}

void SimQr::expire(std::int64_t nowMs) {
    bool changed = false;
    for (auto it = sessions_.begin(); it != sessions_.end();) {
        const QrSession& s = it->second;
        // A verified session is timed from verifiedMs and may outlive expiresMs: with expiry at
        // 120000 and approval at 119000, it stays until 129000.
        const bool gone = s.status == "verified" ? nowMs - s.verifiedMs >= kVerifiedGraceMs : nowMs >= s.expiresMs;
        if (gone) {
            // An approval left behind would otherwise apply to a later session that got the same
            // code.
            QFile::remove(stateDir_ + QStringLiteral("/qr-approve/") + QString::fromStdString(s.code) +
                          QStringLiteral(".json"));
            it = sessions_.erase(it);
            changed = true;
        } else {
            ++it;
        }
    }
    if (changed) writePending(nowMs);
}

QrSession* SimQr::bySession(const std::string& sessionId, std::int64_t nowMs) {
    expire(nowMs);
    auto it = sessions_.find(sessionId);
    return it == sessions_.end() ? nullptr : &it->second;
}

QrSession* SimQr::byCode(const std::string& code, std::int64_t nowMs) {
    expire(nowMs);
    const std::string c = normalizeCode(code);
    for (auto& [id, s] : sessions_)
        if (s.code == c) return &s;
    return nullptr;
}

std::optional<std::string> SimQr::takeDroppedApproval(const std::string& code) {
    const QString path = stateDir_ + QStringLiteral("/qr-approve/") + QString::fromStdString(code) + QStringLiteral(".json");
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray raw = f.readAll();
    f.close();
    // Removed before parsing, so a malformed file is used up too and isn't read again at the next
    // poll.
    QFile::remove(path);
    // The last argument turns off exceptions: bad JSON gives a discarded value, which then fails
    // is_object.
    const auto j = nlohmann::json::parse(raw.constData(), raw.constData() + raw.size(), nullptr, false);
    if (!j.is_object() || !j.contains("email") || !j["email"].is_string()) return std::nullopt;
    return j["email"].get<std::string>();
}

void SimQr::writePending(std::int64_t nowMs) const {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& [id, s] : sessions_)
        if (s.status == "pending" && nowMs < s.expiresMs)
            list.push_back({{"code", s.code}, {"deviceName", s.deviceName}, {"expiresMs", s.expiresMs}});
    const std::string text = list.dump(1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    // QSaveFile writes to a temporary file and renames it on commit, so a reader doesn't meet a
    // half-written list.
    QSaveFile f(stateDir_ + QStringLiteral("/qr-pending.json"));
    if (f.open(QIODevice::WriteOnly)) {
        f.write(text.data(), static_cast<qint64>(text.size()));
        f.commit();
    }
}

}  // namespace qx::sim
