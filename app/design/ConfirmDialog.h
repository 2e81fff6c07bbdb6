#pragma once
// A yes/no dialog drawn inside the window over a dimming barrier: no nested event
// loop; the answer arrives through a callback (or an awaitable). Closing it any
// other way than its two buttons (a tap on the barrier, Escape, the window going
// away) answers no, exactly once. Title, body and lines are plain text.
#include "base/async/Task.h"
#include "app/design/ModalOverlay.h"

#include <functional>
#include <string>
#include <vector>

namespace qx {

struct ConfirmSpec {
    QString title;
    QString body;
    std::vector<QString> lines;       // extra lines under the body
    QString noLabel;
    QString yesLabel;
    DialogTone noTone = DialogTone::muted;
    DialogTone yesTone = DialogTone::accent;
    bool noFirst = true;              // reading order of the buttons
    bool focusNo = false;             // which button has the keyboard focus
    double radius = 18;
};

// Shows the dialog over context's window and returns at once; answer(true) only for the yes button.
void askConfirm(QWidget* context, ConfirmSpec spec, std::function<void(bool)> answer);
// The same as an awaitable answer.
Task<bool> confirm(QWidget* context, ConfirmSpec spec);

namespace detail {

class ConfirmDialog : public ModalOverlay {
    Q_OBJECT
public:
    ConfirmDialog(QWidget* window, ConfirmSpec spec, std::function<void(bool)> answer);
    ~ConfirmDialog() override;

    const ConfirmSpec& spec() const { return spec_; }
    // Ends the dialog with this answer (the buttons, the barrier and Escape come here).
    void finish(bool yes);
    QWidget* noButton() const { return no_; }
    QWidget* yesButton() const { return yes_; }

protected:
    void barrierTapped() override { finish(false); }
    void backRequested() override { finish(false); }
    void abandon() override { finish(false); }
    QWidget* keyboardHome() const override { return spec_.focusNo ? no_ : yes_; }

private:
    ConfirmSpec spec_;
    std::function<void(bool)> answer_;
    QWidget* no_;
    QWidget* yes_;
    bool done_ = false;
};

}  // namespace detail

}  // namespace qx
