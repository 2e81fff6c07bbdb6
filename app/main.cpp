// Entry of the application library. The runner loads data/app.so and calls
// quorvex_app_main with the program's arguments in UTF-8.
#include "app/PlatformServices.h"
#include "base/async/Clock.h"
#include "base/async/Combinators.h"
#include "base/async/Deferred.h"
#include "app/core/config/Deployment.h"
#include "app/core/config/DevelopmentSwitches.h"
#include "app/core/desktop/WinAutostart.h"
#include "app/core/desktop/WinDesktop.h"
#include "app/core/download/DownloadManager.h"
#include "app/core/download/VideoDownloader.h"
#include "app/core/startup/AppMain.h"
#include "app/core/startup/Bindings.h"
#include "app/core/startup/BootTrace.h"
#include "app/core/startup/CrashRule.h"
#include "app/core/startup/DiagLog.h"
#include "app/core/startup/LaunchFlags.h"
#include "app/core/startup/QtUiHost.h"
#include "app/core/startup/StandIns.h"
#include "app/core/store/SecureTokenStore.h"
#include "app/design/Accessible.h"
#include "app/design/ExternalLink.h"
#include "app/design/QX.h"
#include "app/features/browser/OpenBrowser.h"
#include "app/features/update/AppUpdater.h"
#include "app/main/AppWiring.h"
#include "platform/ports/PluginRegistrar.h"
#include "platform/qt/GuardedApplication.h"

#include <QApplication>
#include <QTimer>
#include <QtGlobal>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// The desktop shell's early start: hidden with only the tray icon when started with "--autostart".
class WinDesktopStartup final : public qx::DesktopPort {
public:
    qx::Task<void> initEarly(bool autostart) override { return qx::WinDesktop::initEarly(autostart); }
};

// The process-wide parts of the start-up: made once, never freed.
struct Platform {
    qx::I18nLanguage lang;
    qx::UnavailableFirebaseCore noFirebase;
    qx::AnalyticsBinding analytics;
    WinDesktopStartup desktop;
    std::shared_ptr<qx::TelemetryPort> telemetry = std::make_shared<qx::WinTelemetryBinding>();
    std::shared_ptr<qx::CrashlyticsPort> crashlytics = std::make_shared<qx::UnavailableCrashlytics>();
};

// The downloaders are made on first use (by the browser); they get the
// platform's runner, opener and mark of origin. Cookie files a crashed run left
// are swept now, and so is what its video tasks left, before anything of this
// run can write there.
void wireDownloads(qx::PlatformServices& services) {
    const qx::DownloadFolders folders = qx::DownloadFolders{}.withDefaults();
    qx::VideoDownloader::sweepStaleCookieFiles(folders.temp);
    qx::VideoDownloader::Deps video;
    video.earlierRunSwept = qx::SharedResult<void>(qx::VideoDownloader::sweepEarlierRun(folders));
    video.runner = &services.processRunner;
    video.opener = &services.fileOpener;
    video.confirmOpen = qx::confirmOpenDownloaded;  // a program is opened only after a yes
    video.mark = &services.downloadMark;
    qx::VideoDownloader::setInstanceDeps(video);
    qx::DownloadManager::Deps files;
    files.opener = &services.fileOpener;
    files.confirmOpen = qx::confirmOpenDownloaded;
    files.mark = &services.downloadMark;
    qx::DownloadManager::setInstanceDeps(files);
}

// QX_BOOT_TRACE=1 prints every start-up mark on stderr, for measurements
// (development builds): "QXBOOT <step> <ms since the process started> <µs of
// the system's monotonic clock>". The process's start is known to the kernel's
// tick (10 ms); a launcher that noted its own clock when it started the
// process reads the mark from the last number to the microsecond.
void traceMarksWhenAsked(const qx::DevelopmentSwitches& switches) {
    if (!switches.bootTrace) return;
    qx::gBoot().setListener([](const std::string& step, std::int64_t ms) {
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        std::fprintf(stderr, "QXBOOT %s %lld %lld\n", step.c_str(), static_cast<long long>(ms),
                     static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(now).count()));
        std::fflush(stderr);
    });
}

qx::Task<void> start(std::vector<std::string> args, qx::StartupDeps deps) { co_await qx::appMain(args, deps); }

// The application state's boot (its store, TLS set-up, first requests, helper
// programs) waits for the splash's first frame: the splash needs none of it.
std::function<qx::Task<std::shared_ptr<qx::BootSession>>()> bootAfterFirstFrame(
    qx::UiHost& ui, std::function<qx::Task<std::shared_ptr<qx::BootSession>>()> boot) {
    return [&ui, boot = std::move(boot)]() -> qx::Task<std::shared_ptr<qx::BootSession>> {
        qx::Deferred<void> painted;
        ui.onFirstFrame([painted]() mutable { painted.resolve(); });
        co_await painted;
        co_return co_await boot();
    };
}

// One run of the application: what the entry starts and the loop keeps using.
struct AppRun {
    std::unique_ptr<qx::QtUiHost> ui;
};

// The boot view, made by the UI host once the start-up reaches it; `run` outlives the loop.
std::function<QWidget*()> bootViewMaker(AppRun& run) {
    return [&run] {
        qx::ProcessRunner& runner = qx::platformServices().processRunner;
        qx::BootDeps boot = qx::appBootDeps(runner);
        boot.boot = bootAfterFirstFrame(*run.ui, std::move(boot.boot));
        return new qx::BootApp(std::move(boot), qx::appScreens(qx::urlLauncher(), &runner));
    };
}

std::unique_ptr<qx::AutostartRemover> makeAutostartRemover() {
    return std::make_unique<qx::WinAutostart>(qx::platformServices().processRunner, qx::WinAutostart::Env::current());
}

// "--remove-autostart" (an uninstaller's call, beside a running instance): the
// entry removes the autostart and ends the process, and nothing else runs, so
// the files of the running instance (its cookie files, an update it stages) stay.
void removeAutostartOnly(const std::vector<std::string>& args, AppRun& run, QWidget* engineView) {
    run.ui = engineView ? std::make_unique<qx::QtUiHost>(engineView, std::function<QWidget*()>{})
                        : std::make_unique<qx::QtUiHost>(false);
    qx::StartupDeps deps;
    deps.clock = &qx::Clock::instance();
    deps.trace = &qx::gBoot();
    deps.diag = [](const std::string& step) { qx::_bdiag(step); };
    deps.makeAutostart = makeAutostartRemover;
    deps.ui = run.ui.get();
    qx::spawn(start(args, std::move(deps)), "main");
}

// Everything up to the event loop; the UI host is made and kept by `run`.
void startApp(const std::vector<std::string>& args, AppRun& run, QWidget* engineView) {
    QApplication::setApplicationName(QStringLiteral("Quorvex"));
    const qx::LaunchFlags flags = qx::parseLaunchFlags(args);
    if (flags.removeAutostart) {
        removeAutostartOnly(args, run, engineView);
        return;
    }

    QApplication& app = *qobject_cast<QApplication*>(QCoreApplication::instance());
    qx::QX::installTheme(app);  // the fonts load once, here
    qx::installAccessibility();

    qx::PlatformServices& services = qx::platformServices();
    // The marks count from the process's start: the runner and the loading of
    // the libraries come before the entry and belong to the start-up time.
    if (const std::int64_t age = services.processAgeMs(); age >= 0)
        qx::gBoot().countFrom(qx::Clock::instance().monotonicMs() - age);
    const qx::DevelopmentSwitches switches = qx::DevelopmentSwitches::fromEnvironment();
    traceMarksWhenAsked(switches);
    {
        // The desktop shell's own pieces, before its first use.
        qx::WinDesktopDeps desktop;
        desktop.makeAutostart = [] { return qx::autostartControl(qx::platformServices().processRunner); };
        desktop.trayIconExists = services.trayIconExists;
        qx::WinDesktop::configure(std::move(desktop));
    }
    services.quitOnTermSignal();
    services.boundHeap();
    static Platform* platform = new Platform;
    wireDownloads(services);
    qx::sweepAppUpdateLeftovers();
    // The window is not shown at the first frame when started at logon
    // (hosted, the runner decides that from the same flags).
    run.ui = engineView ? std::make_unique<qx::QtUiHost>(engineView, bootViewMaker(run))
                        : std::make_unique<qx::QtUiHost>(!flags.autostart, bootViewMaker(run));
    qx::QtUiHost& ui = *run.ui;

    // The update views' updater, made at the first check; it ends the run through the UI host.
    qx::installAppUpdater(services.processRunner, [&ui](int code) { ui.exitProcess(code); });

    qx::StartupDeps deps;
    deps.clock = &qx::Clock::instance();
    deps.trace = &qx::gBoot();
    deps.diag = [](const std::string& step) { qx::_bdiag(step); };
    deps.makeAutostart = makeAutostartRemover;
    deps.deviceInfo = &services.deviceInfo;
    deps.openStore = [] { return qx::SecureTokenStore::shared(); };
    deps.lang = &platform->lang;
    auto* firebase = qx::PluginRegistrar::instance().find<qx::FirebaseCore>(qx::plugin_names::kFirebaseCore);
    deps.firebase = firebase ? firebase : &platform->noFirebase;
    deps.crashlytics = platform->crashlytics;
    deps.telemetry = platform->telemetry;
    deps.analytics = &platform->analytics;
    deps.desktop = &platform->desktop;
    deps.ui = &ui;
    deps.flagImageHost = qx::hostOfUrl(qx::Deployment::current().flagCdn);

    qx::spawn(start(args, std::move(deps)), "main");

    // QX_EXIT_AFTER_MS lets tests and headless checks end the run by themselves.
    if (switches.exitAfterMs) QTimer::singleShot(*switches.exitAfterMs, &app, [] { QCoreApplication::exit(0); });
}

}  // namespace

// Run by the runner's UI engine, which (on Windows) has made the application
// object and its view and runs the loop itself: the entry then returns once
// the start-up runs. Run alone, it makes both and runs the loop until the end.
extern "C" Q_DECL_EXPORT int quorvex_app_main(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; argv && i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");

    if (QWidget* engineView = qx::QtUiHost::engineView()) {
        static AppRun* hosted = new AppRun;  // lives as long as the process
        startApp(args, *hosted, engineView);
        return 0;
    }

    // Qt keeps a reference to argc: it must outlive the application object.
    static int qtArgc = 1;
    static char* qtArgv[] = {argv && argc > 0 ? argv[0] : const_cast<char*>("quorvex_app"), nullptr};
    qx::GuardedApplication app(qtArgc, qtArgv);
    AppRun run;
    startApp(args, run, nullptr);
    if (run.ui->exitCode()) return *run.ui->exitCode();  // ended before the loop ran
    return app.exec();
}
