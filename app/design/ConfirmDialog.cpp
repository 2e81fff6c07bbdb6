#include "app/design/ConfirmDialog.h"

#include "base/async/Deferred.h"
#include "app/design/QX.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QLabel>
#include <QVBoxLayout>

namespace qx {

namespace detail {

ConfirmDialog::ConfirmDialog(QWidget* window, ConfirmSpec spec, std::function<void(bool)> answer)
    : ModalOverlay(window, spec.radius), spec_(std::move(spec)), answer_(std::move(answer)) {
    auto* lay = new QVBoxLayout(card());
    lay->setContentsMargins(24, 22, 16, 12);
    lay->setSpacing(10);
    lay->addWidget(dialogLabel(spec_.title, QX::font(17, QFont::Bold), QX::text, card()));
    if (!spec_.body.isEmpty()) lay->addWidget(dialogLabel(spec_.body, QX::font(14), QX::muted, card()));
    for (const QString& line : spec_.lines) lay->addWidget(dialogLabel(line, QX::font(13.5), QX::text, card()));
    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    row->addStretch(1);
    auto* no = dialogTextButton(spec_.noLabel, spec_.noTone, card());
    auto* yes = dialogTextButton(spec_.yesLabel, spec_.yesTone, card());
    no_ = no;
    yes_ = yes;
    row->addWidget(spec_.noFirst ? no_ : yes_);
    row->addWidget(spec_.noFirst ? yes_ : no_);
    lay->addSpacing(4);
    lay->addLayout(row);
    connect(no, &QPushButton::clicked, this, [this] { finish(false); });
    connect(yes, &QPushButton::clicked, this, [this] { finish(true); });
    open(keyboardHome());
}

ConfirmDialog::~ConfirmDialog() {
    if (!done_) {
        done_ = true;
        if (auto a = std::move(answer_)) a(false);
    }
}

void ConfirmDialog::finish(bool yes) {
    if (done_) return;
    done_ = true;
    dismiss();
    auto a = std::move(answer_);
    if (a) a(yes);
}

}  // namespace detail

void askConfirm(QWidget* context, ConfirmSpec spec, std::function<void(bool)> answer) {
    QWidget* window = dialogHost(context);
    if (!window) {
        if (answer) answer(false);
        return;
    }
    auto* dialog = new detail::ConfirmDialog(window, std::move(spec), std::move(answer));
    dialog->setOpenedFrom(context);
}

Task<bool> confirm(QWidget* context, ConfirmSpec spec) {
    Deferred<bool> result;
    askConfirm(context, std::move(spec), [result](bool yes) mutable { result.resolve(yes); });
    const bool yes = co_await result;
    co_return yes;
}

}  // namespace qx
