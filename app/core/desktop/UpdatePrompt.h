#pragma once
// What the update prompt remembers for the run (whether a dialog is showing,
// the version the person postponed) and its steps, free of widgets: the view
// layer hands in the manifest check, whether its view is still on screen, the
// dialog itself and the analytics event. Also the dialog's rules as plain data.
#include "base/async/Task.h"
#include "app/core/desktop/UpdateInfo.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qx {

class UpdatePrompt {
public:
    using Check = std::function<Task<std::optional<UpdateInfo>>()>;
    using ShowDialog = std::function<Task<void>(UpdateInfo)>;
    using Event = std::function<void(const std::string& name, const std::string& to)>;

    // The process-wide prompt (the marks live for the run).
    static UpdatePrompt& instance();

    // No dialog is showing: check; when an update is offered, the view is still
    // on screen, no other dialog opened meanwhile and the version was not
    // postponed (unless mandatory), send "update_prompt" and show the dialog
    // until it closes (also when it ends in an error).
    Task<void> maybeShow(Check check, std::function<bool()> onScreen, ShowDialog show, Event event);
    // The later button: this version is not offered again in this run.
    void postpone(const std::string& version) { postponed_ = version; }
    bool showing() const { return showing_; }
    void resetForTests() { *this = UpdatePrompt(); }

private:
    bool showing_ = false;
    std::optional<std::string> postponed_;
};

// The update dialog's rules for its state.
struct UpdateDialogState {
    bool mandatory = false;
    bool downloading = false;
    double progress = 0;  // 0 to 1
};
// Back navigation, the escape key and a tap outside may close it.
inline bool updateDialogClosable(const UpdateDialogState& s) { return !s.mandatory && !s.downloading; }
// The buttons shown, by translation key, left to right.
std::vector<std::string> updateDialogButtons(const UpdateDialogState& s);
// The progress line: downloadingText + " " + whole percent + "%".
std::string updateProgressLine(const std::string& downloadingText, double progress);

}  // namespace qx
