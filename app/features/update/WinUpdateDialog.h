#pragma once
// The update dialog: the offered version, a progress bar and line while the
// update downloads, the failure in red, and the later / update-now buttons.
// Modal over the window; back, Escape and a tap outside close it only when the
// update is not mandatory and nothing is downloading.
#include "base/async/Task.h"
#include "app/core/desktop/UpdateInfo.h"
#include "app/core/desktop/UpdatePrompt.h"
#include "app/design/ModalOverlay.h"

#include <QPointer>

#include <functional>
#include <optional>

class QLabel;

namespace qx {

class LinearProgress;
class QXButton;

namespace detail {

class WinUpdateDialog : public ModalOverlay {
    Q_OBJECT
public:
    using Apply = std::function<Task<void>(UpdateInfo, std::function<void(double)>)>;

    // Opens over window at once; closed runs once, when the dialog is gone.
    WinUpdateDialog(QWidget* window, UpdateInfo info, Apply apply, std::function<void()> closed);
    ~WinUpdateDialog() override;

    const UpdateInfo& info() const { return info_; }
    UpdateDialogState state() const { return {info_.mandatory, downloading_, progress_}; }
    const std::optional<QString>& errorText() const { return error_; }

    QWidget* laterButton() const;  // null while not shown
    QWidget* nowButton() const;
    LinearProgress* progressBar() const { return bar_; }
    QLabel* progressLine() const { return line_; }

    // The later button: "update_later", the version postponed for the run, closed.
    void later();
    // The update-now button: "update_now", then the download and hand-over.
    void updateNow();
    // Back, Escape or a tap outside: closes when the rules allow; true when closed.
    bool requestClose();

protected:
    void barrierTapped() override { requestClose(); }
    void backRequested() override { requestClose(); }
    void abandon() override { finish(); }
    QWidget* keyboardHome() const override;

private:
    static Task<void> runUpdate(QPointer<WinUpdateDialog> self, UpdateInfo info, Apply apply);
    void sync();
    void finish();
    void notifyClosed();

    UpdateInfo info_;
    Apply apply_;
    std::function<void()> closed_;
    bool downloading_ = false;
    double progress_ = 0;
    std::optional<QString> error_;

    QWidget* progressBox_;
    LinearProgress* bar_;
    QLabel* line_;
    QLabel* errorLabel_;
    QWidget* buttons_;
    QWidget* later_;
    QXButton* now_;
};

}  // namespace detail

}  // namespace qx
