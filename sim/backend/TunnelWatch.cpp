#include "sim/backend/TunnelWatch.h"

#include <QFile>

#include <cerrno>
#include <signal.h>

namespace qx::sim {

QString TunnelWatch::activeTool() const {
    if (dir_.isEmpty()) return {};
    for (const char* tool : {"wireguard", "amneziawg"})
        if (QFile::exists(dir_ + QStringLiteral("/installed-") + QLatin1String(tool))) return QLatin1String(tool);
    QFile pids(dir_ + QStringLiteral("/sing-box.pids"));
    if (pids.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : pids.readAll().split('\n')) {
            bool ok = false;
            const qint64 pid = line.trimmed().toLongLong(&ok);
            if (ok && pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM))
                return QStringLiteral("sing-box");
        }
    }
    return {};
}

}  // namespace qx::sim
