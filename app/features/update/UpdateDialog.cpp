#include "app/features/update/UpdateDialog.h"

#include "base/async/Deferred.h"
#include "app/core/desktop/UpdatePrompt.h"
#include "app/core/telemetry/Analytics.h"
#include "app/design/ModalOverlay.h"
#include "app/features/update/WinUpdateDialog.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

#include <stdexcept>

namespace qx {

namespace {

Task<std::optional<UpdateInfo>> nothingOffered() { co_return std::nullopt; }
Task<void> noUpdater(UpdateInfo, std::function<void(double)>) {
    throw std::runtime_error("no updater in this program");
    co_return;
}

UpdateService& installed() {
    static UpdateService s;
    return s;
}

// The service is looked up per check, so one installed later is used from then on.
Task<std::optional<UpdateInfo>> checkNow() {
    const auto check = updateService().check;
    Task<std::optional<UpdateInfo>> answer = check();
    std::optional<UpdateInfo> info = co_await answer;
    co_return info;
}

Task<void> applyNow(UpdateInfo info, std::function<void(double)> progress) {
    const auto apply = updateService().apply;
    Task<void> update = apply(std::move(info), std::move(progress));
    co_await update;
}

}  // namespace

const UpdateService& updateService() {
    static const UpdateService none{nothingOffered, noUpdater};
    const UpdateService& s = installed();
    return s.check && s.apply ? s : none;
}

void setUpdateService(UpdateService service) { installed() = std::move(service); }

Task<void> showWinUpdateDialog(QWidget* context, UpdateInfo info) {
    QWidget* window = dialogHost(context);
    if (!window) co_return;
    Deferred<void> closed;
    auto* dialog = new detail::WinUpdateDialog(window, std::move(info), applyNow, [closed]() mutable { closed.resolve(); });
    dialog->setOpenedFrom(context);
    co_await closed;
}

Task<void> maybeShowWinUpdate(QWidget* context) {
    QPointer<QWidget> view(context);
    auto onScreen = [view] { return view && view->isVisible(); };
    auto show = [view](UpdateInfo info) { return showWinUpdateDialog(view.data(), std::move(info)); };
    auto event = [](const std::string& name, const std::string& to) { Analytics::event(name, {{"to", to}}); };
    Task<void> prompt = UpdatePrompt::instance().maybeShow(checkNow, onScreen, show, event);
    co_await prompt;
}

}  // namespace qx
