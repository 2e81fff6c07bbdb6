#pragma once
// The real modules behind the start-up ports: own telemetry, analytics front and
// translations.
#include "app/core/startup/StartupPorts.h"
#include "app/core/telemetry/FirebaseAnalytics.h"

#include <memory>

namespace qx {

class WinTelemetryBinding final : public TelemetryPort {
public:
    WinTelemetryBinding();
    void setEnabled(bool on) override;
    bool reportError(const std::string& message) override;
    void add(const std::string& name, const StartupParams& params) override;
    std::vector<LaunchEvent> launchEvents(bool hadAccountOrConnection, std::optional<std::string> lastVersion) override;
};

class AnalyticsBinding final : public AnalyticsPort {
public:
    // firebase: the Firebase Analytics SDK's port; this build has none, and then
    // the front runs without Firebase.
    explicit AnalyticsBinding(std::shared_ptr<FirebaseAnalyticsPort> firebase = nullptr);
    void enable() override;
    bool hasFirebase() const override;
    void firebaseEvent(const std::string& name, const StartupParams& params) override;
    void event(const std::string& name, const StartupParams& params) override;

private:
    std::shared_ptr<FirebaseAnalyticsPort> firebase_;
};

class I18nLanguage final : public LanguagePort {
public:
    std::string deviceLang() override;
    void setLang(const std::string& code) override;
};

}  // namespace qx
