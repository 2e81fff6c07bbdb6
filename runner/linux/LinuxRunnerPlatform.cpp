#include "runner/linux/LinuxRunnerPlatform.h"

#include <QCoreApplication>

#include <iostream>
#include <optional>

#include "runner/common/EngineStart.h"
#include "runner/linux/QtUiEngine.h"

namespace qx::runner {

namespace {
constexpr int kShowRequestTimeoutMs = 1000;
}

LinuxRunnerPlatform::LinuxRunnerPlatform(UiEngineApi& engine, std::string guardFolder, std::string programName)
    : engine_(engine), guard_(std::move(guardFolder)), programName_(std::move(programName)) {}

RunnerPlatform::Instance LinuxRunnerPlatform::AcquireInstanceGuard() {
    return guard_.Acquire() ? Instance::kFirst : Instance::kSecond;
}

void LinuxRunnerPlatform::ShowFirstInstance() {
    // A second instance never loads the application: a bare core object is enough here.
    static int argc = 1;
    static char name[] = "quorvex_app";
    static char* argv[] = {name, nullptr};
    std::optional<QCoreApplication> app;
    if (!QCoreApplication::instance()) app.emplace(argc, argv);
    guard_.RequestShow(kShowRequestTimeoutMs);
}

void LinuxRunnerPlatform::ReleaseInstanceGuard() { guard_.Release(); }

bool LinuxRunnerPlatform::CreateHostWindow(const EngineProject& project, bool startHidden,
                                           const WindowRequest& request) {
    // The application draws its own window; the host's part is showing it at the first frame.
    EngineViewHost host;
    host.embedContent = [](NativeWindow) {};
    host.showHost = [] {
        ShowQuorvexWindows();
        return false;
    };
    if (!StartEngineView(engine_, project, request.width, request.height, startHidden, host, controller_,
                         std::cerr)) {
        return false;
    }
    WhenQtLoopRuns([this] { guard_.Listen(ShowQuorvexWindows); });
    return true;
}

int LinuxRunnerPlatform::RunMessageLoop() { return QtUiEngine::RunEntry(*controller_, programName_); }

void LinuxRunnerPlatform::TearDownWindow() { controller_.reset(); }

}  // namespace qx::runner
