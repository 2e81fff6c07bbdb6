#pragma once
// What the start-up order calls in other areas, as small interfaces: the entry
// binds the real ones, tests bind doubles.
#include "base/async/Clock.h"
#include "base/async/Combinators.h"
#include "base/async/Task.h"
#include "platform/ports/DeviceInfoService.h"
#include "app/core/store/SecureTokenStore.h"
#include "platform/ports/FirebaseCore.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qx {

using StartupParams = nlohmann::ordered_json;  // event parameters, as the telemetry queue takes them
using LaunchEvent = std::pair<std::string, StartupParams>;

// The autostart as "--remove-autostart" removes it: the logon task and the
// legacy Run values.
class AutostartRemover {
public:
    virtual ~AutostartRemover() = default;
    // True when afterwards none of them is left.
    virtual Task<bool> removeAll() = 0;
};

// The own telemetry queue.
class TelemetryPort {
public:
    virtual ~TelemetryPort() = default;
    virtual void setEnabled(bool on) = 0;
    virtual bool reportError(const std::string& message) = 0;
    virtual void add(const std::string& name, const StartupParams& params) = 0;
    virtual std::vector<LaunchEvent> launchEvents(bool hadAccountOrConnection, std::optional<std::string> lastVersion) = 0;
};

// The analytics front.
class AnalyticsPort {
public:
    virtual ~AnalyticsPort() = default;
    virtual void enable() = 0;
    virtual bool hasFirebase() const = 0;
    // To Firebase Analytics only; params null means "no parameters".
    virtual void firebaseEvent(const std::string& name, const StartupParams& params) = 0;
    // Firebase when enabled, and always the own queue.
    virtual void event(const std::string& name, const StartupParams& params) = 0;
};

// Firebase Crashlytics: records an error (may raise).
class CrashlyticsPort {
public:
    virtual ~CrashlyticsPort() = default;
    virtual void recordError(const std::string& error, const std::string& stack, bool fatal) = 0;
};

// The desktop shell: window, tray icon and menu. Never fails.
class DesktopPort {
public:
    virtual ~DesktopPort() = default;
    virtual Task<void> initEarly(bool autostart) = 0;
};

// The UI toolkit as the entry drives it.
class UiHost {
public:
    virtual ~UiHost() = default;
    virtual void ensureBinding() = 0;
    virtual void installErrorView() = 0;
    virtual Task<void> requestPortraitUp() = 0;
    virtual void runBootView() = 0;
    virtual void onFirstFrame(std::function<void()> action) = 0;
    virtual void exitProcess(int code) = 0;
};

// The translations module: system language and the current language.
class LanguagePort {
public:
    virtual ~LanguagePort() = default;
    virtual std::string deviceLang() = 0;
    virtual void setLang(const std::string& code) = 0;
};

struct StartupDeps {
    Clock* clock = nullptr;
    class BootTrace* trace = nullptr;
    std::function<void(const std::string&)> diag;  // _bdiag
    std::function<std::unique_ptr<AutostartRemover>()> makeAutostart;
    DeviceInfoService* deviceInfo = nullptr;
    std::function<SharedResult<SecureTokenStore::Ptr>()> openStore;
    LanguagePort* lang = nullptr;
    FirebaseCore* firebase = nullptr;
    std::shared_ptr<CrashlyticsPort> crashlytics;
    std::shared_ptr<TelemetryPort> telemetry;
    AnalyticsPort* analytics = nullptr;
    DesktopPort* desktop = nullptr;
    UiHost* ui = nullptr;
    std::string flagImageHost;  // UI errors naming it are non-fatal
};

}  // namespace qx
