#pragma once
// The program's own wiring of the boot view: the application state booted over
// the real adapters with the backend identity of the start-up values, the
// network probe over real requests, and the first screens built over the one
// state. Tests of real parts use the same pieces with their own AppDeps.
#include "app/core/api/ApiSources.h"
#include "app/core/state/AppDeps.h"
#include "app/main/BootApp.h"
#include "app/main/BootController.h"

#include <memory>

namespace qx {

class ProcessRunner;
class UrlLauncher;

// The identity every backend request carries: gAppVersion, gDeviceName, gDeviceType and gLang,
// read at each request (they are set during the start-up).
ApiIdentity startupIdentity();

// AppState::boot over deps, and the boot view's session over the state; the telemetry sender is
// the booted backend client's upload. The state is never freed (it lives as long as the process).
Task<std::shared_ptr<BootSession>> bootSession(AppDeps deps);

// The screens of the boot view over the session's state, and the pages the desktop's open-page
// hook asks for by name; runner lists the running programs for the per-app page (null: none are
// listed).
BootApp::Screens appScreens(UrlLauncher* launcher, ProcessRunner* runner = nullptr);

// The boot view's dependencies in the program: the real adapters over runner, the real probe.
BootDeps appBootDeps(ProcessRunner& runner);

}  // namespace qx
