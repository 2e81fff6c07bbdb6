#include "sim/backend/ScanCommand.h"

#include "base/async/Clock.h"
#include "sim/backend/SimQr.h"

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>

namespace qx::sim {

int runScan(const QStringList& args, QTextStream& out, QTextStream& err) {
    QString state, email = QStringLiteral("phone@quorvex.test"), code;
    for (int i = 0; i < args.size(); ++i) {
        if ((args[i] == QLatin1String("--state") || args[i] == QLatin1String("--email")) && i + 1 < args.size()) {
            (args[i] == QLatin1String("--state") ? state : email) = args[i + 1];
            ++i;
        } else if (!args[i].startsWith(QLatin1String("--")) && code.isEmpty()) {
            code = args[i];
        } else {
            err << "usage: qx_backend_sim scan --state DIR [--email ADDRESS] [CODE]\n";
            return 2;
        }
    }
    if (state.isEmpty()) {
        err << "scan: --state DIR is required\n";
        return 2;
    }
    email = email.trimmed().toLower();
    if (!QRegularExpression(QStringLiteral("^[^@\\s/\\\\]{1,64}@[A-Za-z0-9.-]+\\.[A-Za-z]{2,}$")).match(email).hasMatch()) {
        err << "scan: not an e-mail address: " << email << "\n";
        return 2;
    }
    QFile f(state + QStringLiteral("/qr-pending.json"));
    if (!f.open(QIODevice::ReadOnly)) {
        err << "scan: no simulator state in " << state << " (qr-pending.json is missing)\n";
        return 1;
    }
    const QByteArray raw = f.readAll();
    const auto pending = nlohmann::json::parse(raw.constData(), raw.constData() + raw.size(), nullptr, false);
    const std::int64_t now = Clock::instance().nowMs();
    std::string chosen;
    std::int64_t newest = -1;
    const std::string wanted = SimQr::normalizeCode(code.toStdString());
    if (pending.is_array())
        for (const auto& p : pending) {
            if (!p.is_object() || !p.contains("code") || !p["code"].is_string()) continue;
            const std::string c = p["code"].get<std::string>();
            const std::int64_t exp = p.value("expiresMs", std::int64_t{0});
            if (exp <= now) continue;
            if (!wanted.empty() ? c == wanted : exp > newest) {
                chosen = c;
                newest = exp;
            }
        }
    if (chosen.empty()) {
        err << "scan: " << (wanted.empty() ? QStringLiteral("no QR code is waiting")
                                          : QStringLiteral("no pending QR code ") + QString::fromStdString(wanted))
            << "\n";
        return 1;
    }
    // Codes are letters and digits only, so the file name stays inside the folder.
    QDir().mkpath(state + QStringLiteral("/qr-approve"));
    QSaveFile drop(state + QStringLiteral("/qr-approve/") + QString::fromStdString(chosen) + QStringLiteral(".json"));
    const std::string text = nlohmann::json{{"code", chosen}, {"email", email.toStdString()}, {"ms", now}}.dump();
    if (!drop.open(QIODevice::WriteOnly) || drop.write(text.data(), static_cast<qint64>(text.size())) < 0 || !drop.commit()) {
        err << "scan: cannot write the approval: " << drop.errorString() << "\n";
        return 1;
    }
    out << "approved " << QString::fromStdString(chosen) << " for " << email << "; the device signs in at its next poll\n";
    return 0;
}

}  // namespace qx::sim
