#include "app/core/desktop/UpdatePrompt.h"

#include <cmath>

namespace qx {

UpdatePrompt& UpdatePrompt::instance() {
    static auto* p = new UpdatePrompt();
    return *p;
}

Task<void> UpdatePrompt::maybeShow(Check check, std::function<bool()> onScreen, ShowDialog show, Event event) {
    if (showing_) co_return;
    std::optional<UpdateInfo> info;
    try {
        info = co_await check();
    } catch (...) {
        co_return;
    }
    if (!info || (onScreen && !onScreen())) co_return;
    // Another check may have opened a dialog while this one waited for the manifest.
    if (showing_) co_return;
    if (!info->mandatory && postponed_ && *postponed_ == info->version) co_return;
    if (event) event("update_prompt", info->version);
    showing_ = true;
    try {
        co_await show(*info);
    } catch (...) {
    }
    showing_ = false;
}

std::vector<std::string> updateDialogButtons(const UpdateDialogState& s) {
    if (s.downloading) return {};
    if (s.mandatory) return {"update_now"};
    return {"update_later", "update_now"};
}

std::string updateProgressLine(const std::string& downloadingText, double progress) {
    const double clamped = progress < 0 ? 0 : (progress > 1 ? 1 : progress);
    return downloadingText + " " + std::to_string(static_cast<long long>(std::floor(clamped * 100 + 0.5))) + "%";
}

}  // namespace qx
