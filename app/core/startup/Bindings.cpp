#include "app/core/startup/Bindings.h"

#include "app/core/i18n/DeviceLang.h"
#include "app/core/i18n/Languages.h"
#include "app/core/store/DeviceMeta.h"
#include "app/core/telemetry/Analytics.h"
#include "app/core/telemetry/WinTelemetry.h"

namespace qx {

namespace {
Task<void> quietly(Task<void> call) {
    try {
        co_await call;
    } catch (...) {
    }
}
}  // namespace

WinTelemetryBinding::WinTelemetryBinding() {
    WinTelemetry::instance().setAppVersionSource([] { return gAppVersion; });
}

void WinTelemetryBinding::setEnabled(bool on) { WinTelemetry::instance().setEnabled(on); }

bool WinTelemetryBinding::reportError(const std::string& message) {
    return WinTelemetry::instance().reportError(message);
}

void WinTelemetryBinding::add(const std::string& name, const StartupParams& params) {
    WinTelemetry::instance().add(name, params);
}

std::vector<LaunchEvent> WinTelemetryBinding::launchEvents(bool had, std::optional<std::string> lastVersion) {
    return WinTelemetry::launchEvents(had, std::move(lastVersion));
}

AnalyticsBinding::AnalyticsBinding(std::shared_ptr<FirebaseAnalyticsPort> firebase) : firebase_(std::move(firebase)) {}

// A stand-in whose every call fails is no Firebase: enabling with it would make
// the front send launch events and screen views into nothing.
void AnalyticsBinding::enable() { Analytics::enable(firebase_); }

bool AnalyticsBinding::hasFirebase() const { return Analytics::firebase() != nullptr; }

void AnalyticsBinding::firebaseEvent(const std::string& name, const StartupParams& params) {
    if (auto* fb = Analytics::firebase()) {
        try {
            quietly(fb->logEvent(name, params.is_null() ? StartupParams::object() : params));
        } catch (...) {
        }
    }
}

void AnalyticsBinding::event(const std::string& name, const StartupParams& params) { Analytics::event(name, params); }

std::string I18nLanguage::deviceLang() { return std::string(qx::deviceLang()); }

void I18nLanguage::setLang(const std::string& code) { setGLang(code); }

}  // namespace qx
