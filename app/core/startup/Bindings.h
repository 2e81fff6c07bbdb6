#pragma once
// The real modules behind the start-up ports: own telemetry, analytics front and
// translations.
#include "app/core/startup/StartupPorts.h"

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
    void enable() override;
    bool hasFirebase() const override;
    void firebaseEvent(const std::string& name, const StartupParams& params) override;
    void event(const std::string& name, const StartupParams& params) override;
};

class I18nLanguage final : public LanguagePort {
public:
    std::string deviceLang() override;
    void setLang(const std::string& code) override;
};

}  // namespace qx
