#include "ShippedRunner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifndef QX_RUNNER_BIN
#error "QX_RUNNER_BIN must name the built runner"
#endif

namespace qx::e2e {

namespace {
QString builtRunner() { return QStringLiteral(QX_RUNNER_BIN); }
}  // namespace

QString runnerProgram(const sim::FakeToolFolder& tools) {
    return QString::fromStdString(tools.runnerDir()) + QStringLiteral("/quorvex_app");
}

bool installRunner(const sim::FakeToolFolder& tools, std::string* error) {
    const QString target = runnerProgram(tools);
    QFile::remove(target);
    if (!QFile::copy(builtRunner(), target) ||
        !QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
        *error = "cannot copy the runner " + builtRunner().toStdString();
        return false;
    }
    const QString data = QFileInfo(builtRunner()).absolutePath() + QStringLiteral("/data");
    const QString link = QString::fromStdString(tools.runnerDir()) + QStringLiteral("/data");
    if (!QFile::exists(data + QStringLiteral("/app.so")) || !QFile::link(data, link)) {
        *error = "cannot link the application library folder " + data.toStdString();
        return false;
    }
    return true;
}

QProcessEnvironment runnerEnvironment(const E2eRig& rig, const QString& storeDir, const QString& scratch) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString pub = QStringLiteral("127.0.0.1:%1").arg(rig.sim.publicPort);
    env.insert(QStringLiteral("QX_API_HOST"), QStringLiteral("127.0.0.1:%1").arg(rig.sim.mainPort));
    if (rig.sim.fallbackPort)
        env.insert(QStringLiteral("QX_API_HOST2"), QStringLiteral("127.0.0.1:%1").arg(rig.sim.fallbackPort));
    for (const char* name : {"QX_GEOIP_HOST", "QX_PROBE_HOST", "QX_IPECHO_HOST", "QX_WEB_HOST"})
        env.insert(QString::fromLatin1(name), pub);
    env.insert(QStringLiteral("QX_TRACE_URL"), QStringLiteral("https://%1/cdn-cgi/trace").arg(pub));
    env.insert(QStringLiteral("QX_CA_FILE"), rig.sim.caFile);
    env.insert(QStringLiteral("QX_SYSTEM_DIR"), QString::fromStdString(rig.tools.systemDir()));
    env.insert(QStringLiteral("QX_FAKE_CONTROL"), QString::fromStdString(rig.tools.controlDir()));
    env.insert(QStringLiteral("QX_STORE_DIR"), storeDir);
    env.insert(QStringLiteral("QX_BOOT_TRACE"), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.remove(QStringLiteral("QX_EXIT_AFTER_MS"));
    // The single-instance lock lives in the runtime folder: a run of its own beside any other.
    for (const char* sub : {"runtime", "tmp", "data", "config"}) QDir().mkpath(scratch + QLatin1Char('/') + QLatin1String(sub));
    QFile::setPermissions(scratch + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), scratch + QStringLiteral("/runtime"));
    env.insert(QStringLiteral("TEMP"), scratch + QStringLiteral("/tmp"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), scratch + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), scratch + QStringLiteral("/config"));
    return env;
}

}  // namespace qx::e2e
