#include "app/features/update/AppUpdater.h"

#include "base/async/Clock.h"
#include "app/core/config/Deployment.h"
#include "app/core/desktop/UpdateSignature.h"
#include "app/core/desktop/WinDesktop.h"
#include "app/core/store/DeviceMeta.h"
#include "app/core/telemetry/WinTelemetry.h"
#include "app/features/update/UpdateDialog.h"

#include <QCoreApplication>
#include <QDir>

#include <memory>

namespace qx {

namespace {
std::string updateWorkRoot() { return QDir::toNativeSeparators(QCoreApplication::applicationDirPath()).toStdString(); }
}  // namespace

UpdaterDeps appUpdaterDeps(ProcessRunner& runner, std::function<void(int)> exitProcess) {
    static UpdateHttp* const http = qtUpdateHttp(Clock::instance()).release();  // lives as long as the process
    const Deployment& where = Deployment::current();
    UpdaterDeps d;
    d.http = http;
    d.runner = &runner;
    d.clock = &Clock::instance();
    d.webHost = where.webHost;
    d.publicKey = where.updatePublicKey;
    d.currentVersion = gAppVersion;
    // The runner's executable: its folder is the install folder, and the installer starts it again.
    d.executable = QDir::toNativeSeparators(QCoreApplication::applicationFilePath()).toStdString();
    // The update is staged beside the program, where only an elevated program writes.
    d.workRoot = updateWorkRoot();
    d.processId = QCoreApplication::applicationPid();
    d.flushTelemetry = [] { return WinTelemetry::instance().flushWithin(); };
    d.leaveTray = [] { return WinDesktop::instance().leaveTray(); };
    d.exitProcess = std::move(exitProcess);
    return d;
}

void sweepAppUpdateLeftovers() {
    WinUpdater::sweepStaleWorkFolders(updateWorkRoot());
}

bool appCanUpdate() { return usableUpdateKey(Deployment::current().updatePublicKey); }

void installAppUpdater(ProcessRunner& runner, std::function<void(int)> exitProcess) {
    struct Lazy {
        ProcessRunner* runner;
        std::function<void(int)> exit;
        WinUpdater* updater = nullptr;  // made once, never freed (its calls may outlive any owner)
        WinUpdater& get() {
            if (!updater) updater = new WinUpdater(appUpdaterDeps(*runner, exit));
            return *updater;
        }
    };
    auto lazy = std::make_shared<Lazy>(Lazy{&runner, std::move(exitProcess)});
    setUpdateService({
        [lazy] { return lazy->get().check(); },
        [lazy](UpdateInfo info, std::function<void(double)> progress) {
            return lazy->get().apply(std::move(info), std::move(progress));
        },
    });
}

}  // namespace qx
