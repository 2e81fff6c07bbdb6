#pragma once
// The start-up order of the application: launch flags, diagnostics, device meta,
// store, language, Firebase, error hooks, telemetry, launch events, desktop shell,
// boot view. Every step's failure is contained; only "--remove-autostart" ends
// the run early (nothing else started), with exit code 0 when the autostart is
// gone and kAutostartNotRemoved when that was not established.
#include "app/core/startup/StartupPorts.h"

#include <string>
#include <vector>

namespace qx {

enum class StartupEnd { bootStarted, exited };

inline constexpr int kAutostartNotRemoved = 1;

Task<StartupEnd> appMain(std::vector<std::string> args, StartupDeps deps);

// The language the entry takes: the saved code when it is one of the 23, else
// the system's.
std::string chooseStartupLang(const std::optional<std::string>& saved, LanguagePort& lang);

}  // namespace qx
