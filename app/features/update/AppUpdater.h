#pragma once
// The program's own updater behind the update views: the deployment's web host
// and update key, this version, this executable and process, the telemetry
// flush and the UI host's exit, over the platform's process runner.
#include "app/core/desktop/WinUpdater.h"

#include <functional>

namespace qx {

class ProcessRunner;

// The updater's needs as they are now (the version is the one the start-up set).
UpdaterDeps appUpdaterDeps(ProcessRunner& runner, std::function<void(int)> exitProcess);

// Removes what earlier update tries left beside the program (at start).
void sweepAppUpdateLeftovers();

// Whether this build can update itself: it has a usable update key. Without
// one nothing is offered and the forced-update screen is never chosen.
bool appCanUpdate();

// Installs the program's updater as the update views' service. It is made at the
// first check, once the start-up has set the version and the deployment.
void installAppUpdater(ProcessRunner& runner, std::function<void(int)> exitProcess);

}  // namespace qx
