#pragma once
// The update prompt on screen: maybeShowWinUpdate checks the update manifest
// and, when a newer version is offered and its view is still on screen, opens
// the update dialog over the window (one at a time; a postponed version stays
// quiet for the run). The check and the update itself come from the service the
// entry installs (the program's updater, AppUpdater.h).
#include "base/async/Task.h"
#include "app/core/desktop/UpdateInfo.h"

#include <functional>
#include <optional>

class QWidget;

namespace qx {

// What the update views call: the manifest check and the update itself.
struct UpdateService {
    std::function<Task<std::optional<UpdateInfo>>()> check;
    std::function<Task<void>(UpdateInfo, std::function<void(double)>)> apply;
};

// The service the views use. Until one is installed nothing is ever offered.
const UpdateService& updateService();
// Installs it (the entry, tests, the gallery); an empty service offers nothing again.
void setUpdateService(UpdateService service);

// Called by the home shell (after its first frame, on resume, every 30 min) and
// by the forced-update screen.
Task<void> maybeShowWinUpdate(QWidget* context);
// Opens the dialog over context's window; completes when it is gone.
Task<void> showWinUpdateDialog(QWidget* context, UpdateInfo info);

}  // namespace qx
