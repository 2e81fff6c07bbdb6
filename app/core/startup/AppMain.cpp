#include "app/core/startup/AppMain.h"

#include "base/async/ErrorHook.h"
#include "app/core/i18n/Languages.h"
#include "app/core/startup/BootTrace.h"
#include "app/core/startup/CrashRule.h"
#include "app/core/startup/DiagLog.h"
#include "app/core/startup/LaunchFlags.h"
#include "app/core/startup/UiErrors.h"
#include "app/core/store/DeviceMeta.h"

namespace qx {

namespace {

// Whether the autostart is gone; any error counts as not established.
Task<bool> removeAutostart(std::function<std::unique_ptr<AutostartRemover>()> make) {
    bool removed = false;
    try {
        std::unique_ptr<AutostartRemover> autostart = make ? make() : nullptr;
        if (autostart) removed = co_await autostart->removeAll();
    } catch (...) {
        removed = false;
    }
    co_return removed;
}

Task<void> markWhenOpen(SharedResult<SecureTokenStore::Ptr> store, BootTrace* trace) {
    try {
        co_await store;
        trace->mark("store");
    } catch (...) {
    }
}

Task<void> chooseLanguage(SharedResult<SecureTokenStore::Ptr> store, Clock* clock, LanguagePort* lang) {
    try {
        std::optional<std::string> saved = co_await savedLangWithin(store, *clock);
        lang->setLang(chooseStartupLang(saved, *lang));
    } catch (...) {
        try {
            lang->setLang(lang->deviceLang());
        } catch (...) {
            // The start value stays.
        }
    }
}

void installCrashlyticsHooks(std::shared_ptr<CrashlyticsPort> crash, std::string flagHost) {
    setUiErrorHook([crash, flagHost](const UiError& e) {
        dumpUiError(e);
        try {
            crash->recordError(e.exception, e.stack, !isNonFatalUiError(e.exception, flagHost));
        } catch (...) {
        }
    });
    setUncaughtErrorHook([crash](std::exception_ptr error, const std::string&) {
        try {
            crash->recordError(describeError(error), {}, false);
        } catch (...) {
        }
    });
}

Task<void> firebaseStep(StartupDeps d) {
    try {
        if (!d.firebase) throw MissingPluginException("No implementation found for plug-in firebase_core");
        co_await d.firebase->initializeApp();
        if (!d.crashlytics) throw MissingPluginException("Firebase Crashlytics is not available");
        installCrashlyticsHooks(d.crashlytics, d.flagImageHost);
        try {
            d.analytics->enable();
        } catch (...) {
        }
    } catch (...) {
        // The rest of the Firebase step is skipped; the start-up goes on.
    }
}

void installFinalHooks(std::shared_ptr<TelemetryPort> telemetry) {
    setUiErrorHook([telemetry](const UiError& e) {
        dumpUiError(e);
        telemetry->reportError(e.exception);
    });
    setUncaughtErrorHook([telemetry](std::exception_ptr error, const std::string&) {
        telemetry->reportError(describeError(error));
    });
}

Task<void> launchEvents(SharedResult<SecureTokenStore::Ptr> storeFuture, LaunchFlags flags, StartupDeps d) {
    try {
        SecureTokenStore::Ptr store = co_await storeFuture;
        std::optional<std::string> token = co_await store->token();
        bool had = token && !token->empty();
        if (!had) had = co_await store->getFirstConn();
        std::optional<std::string> last = co_await store->getLastWinVer();
        for (auto& [name, params] : d.telemetry->launchEvents(had, last)) {
            const bool none = params.is_null() || params.empty();
            if (d.analytics->hasFirebase()) d.analytics->firebaseEvent(name, none ? StartupParams() : params);
            d.telemetry->add(name, none ? StartupParams::object() : params);
        }
        if (flags.autostart) d.analytics->event("autostart_launch", StartupParams::object());
        co_await store->saveLastWinVer();
    } catch (...) {
        // Launch events are best effort.
    }
}

}  // namespace

std::string chooseStartupLang(const std::optional<std::string>& saved, LanguagePort& lang) {
    if (saved && isLangCode(*saved)) return *saved;
    return lang.deviceLang();
}

Task<StartupEnd> appMain(std::vector<std::string> args, StartupDeps d) {
    BootTrace* trace = d.trace;
    trace->mark("main");
    d.ui->ensureBinding();
    d.diag("main-start");

    const LaunchFlags flags = parseLaunchFlags(args);
    if (flags.removeAutostart) {
        const bool removed = co_await removeAutostart(d.makeAutostart);
        d.ui->exitProcess(removed ? 0 : kAutostartNotRemoved);
        co_return StartupEnd::exited;
    }

    diagLogHook = d.diag;
    d.ui->installErrorView();
    try {
        co_await d.ui->requestPortraitUp();
    } catch (...) {
    }

    co_await initDeviceMeta(*d.deviceInfo);
    trace->mark("meta");

    SharedResult<SecureTokenStore::Ptr> store = d.openStore();
    spawn(markWhenOpen(store, trace), "store-open");

    co_await chooseLanguage(store, d.clock, d.lang);
    trace->mark("lang");

    // Until the hooks below exist, an uncaught asynchronous error is only swallowed.
    setUncaughtErrorHook([](std::exception_ptr, const std::string&) {});

    co_await firebaseStep(d);
    trace->mark("firebase");
    d.telemetry->setEnabled(true);
    installFinalHooks(d.telemetry);

    // The launch events wait for the store; the start-up does not wait for them,
    // so a store that is slow to open never holds back the window's first frame.
    spawn(launchEvents(store, flags, d), "launch-events");

    d.diag("before-windesktop");
    try {
        co_await d.desktop->initEarly(flags.autostart);
    } catch (...) {
    }
    d.diag("after-windesktop");
    d.diag("runApp boot");
    trace->mark("runapp");

    d.ui->runBootView();
    d.ui->onFirstFrame([trace] { trace->mark("first_frame"); });
    co_return StartupEnd::bootStarted;
}

}  // namespace qx
