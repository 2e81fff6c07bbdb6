#include "app/features/update/WinUpdateDialog.h"

#include "base/async/Combinators.h"
#include "app/core/desktop/WinUpdater.h"
#include "app/core/i18n/Translate.h"
#include "app/core/telemetry/Analytics.h"
#include "app/core/util/ErrorKind.h"
#include "app/design/Icons.h"
#include "app/design/LinearProgress.h"
#include "app/design/QX.h"
#include "app/design/QXButton.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace qx::detail {

namespace {

QString text(std::string_view key) {
    const std::string_view t = qx::tr(key);
    return QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size()));
}

QString qs(const std::string& s) { return QString::fromStdString(s); }

bool has(const std::vector<std::string>& keys, const char* key) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

}  // namespace

WinUpdateDialog::WinUpdateDialog(QWidget* window, UpdateInfo info, Apply apply, std::function<void()> closed)
    : ModalOverlay(window), info_(std::move(info)), apply_(std::move(apply)), closed_(std::move(closed)) {
    auto* lay = new QVBoxLayout(card());
    lay->setContentsMargins(24, 22, 24, 18);
    lay->setSpacing(10);

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(10);
    auto* icon = new QLabel(card());
    icon->setTextFormat(Qt::PlainText);
    icon->setPixmap(iconPixmap(QXIcon::update, QX::color(QX::accent), 22, devicePixelRatioF()));
    icon->setFixedSize(22, 22);
    titleRow->addWidget(icon, 0, Qt::AlignTop);
    titleRow->addWidget(dialogLabel(text("update_title") + QStringLiteral(" v") + qs(info_.version),
                                    QX::font(17, QFont::Bold), QX::text, card()),
                        1);
    lay->addLayout(titleRow);
    lay->addWidget(dialogLabel(text("update_body"), QX::font(14), QX::muted, card()));

    progressBox_ = new QWidget(card());
    auto* progressLay = new QVBoxLayout(progressBox_);
    progressLay->setContentsMargins(0, 6, 0, 0);
    progressLay->setSpacing(8);
    bar_ = new LinearProgress(progressBox_);
    line_ = dialogLabel({}, QX::font(13, QFont::DemiBold), QX::text, progressBox_);
    progressLay->addWidget(bar_);
    progressLay->addWidget(line_);
    lay->addWidget(progressBox_);

    errorLabel_ = dialogLabel({}, QX::font(13, QFont::DemiBold), QX::errorRed, card());
    lay->addWidget(errorLabel_);

    buttons_ = new QWidget(card());
    auto* row = new QHBoxLayout(buttons_);
    row->setContentsMargins(0, 8, 0, 0);
    row->setSpacing(8);
    auto* later = dialogTextButton(text("update_later"), DialogTone::muted, buttons_);
    connect(later, &QPushButton::clicked, this, [this] { this->later(); });
    later_ = later;
    now_ = new QXButton(text("update_now"), [this] { updateNow(); }, false, buttons_);
    row->addWidget(later_);
    row->addWidget(now_, 1);
    lay->addWidget(buttons_);

    sync();
    open(keyboardHome());
}

WinUpdateDialog::~WinUpdateDialog() { notifyClosed(); }

QWidget* WinUpdateDialog::laterButton() const { return buttons_->isHidden() || later_->isHidden() ? nullptr : later_; }
QWidget* WinUpdateDialog::nowButton() const { return buttons_->isHidden() ? nullptr : now_; }

QWidget* WinUpdateDialog::keyboardHome() const {
    if (QWidget* now = nowButton()) return now;
    // No button while it downloads: the dialog itself, read by its title with the progress inside.
    return const_cast<WinUpdateDialog*>(this);
}

void WinUpdateDialog::sync() {
    const UpdateDialogState s = state();
    const auto keys = updateDialogButtons(s);
    progressBox_->setVisible(s.downloading);
    bar_->setValue(s.progress);
    line_->setText(qs(updateProgressLine(std::string(qx::tr("update_downloading")), s.progress)));
    errorLabel_->setVisible(error_.has_value());
    errorLabel_->setText(error_.value_or(QString()));
    buttons_->setVisible(!keys.empty());
    later_->setVisible(has(keys, "update_later"));
    now_->setVisible(has(keys, "update_now"));
    relayout();
}

void WinUpdateDialog::later() {
    if (downloading_ || info_.mandatory) return;
    Analytics::event("update_later", {{"to", info_.version}});
    UpdatePrompt::instance().postpone(info_.version);
    finish();
}

void WinUpdateDialog::updateNow() {
    if (downloading_) return;
    Analytics::event("update_now", {{"to", info_.version}});
    downloading_ = true;
    progress_ = 0;
    error_.reset();
    sync();
    keyboardHome()->setFocus(Qt::OtherFocusReason);  // the buttons are gone
    spawn(runUpdate(QPointer<WinUpdateDialog>(this), info_, apply_), "update");
}

Task<void> WinUpdateDialog::runUpdate(QPointer<WinUpdateDialog> self, UpdateInfo info, Apply apply) {
    std::string reason;
    try {
        auto progress = [self](double p) {
            if (!self || !self->isVisible()) return;
            self->progress_ = p;
            self->sync();
        };
        Task<void> update = apply(info, progress);
        co_await update;
        co_return;  // the process is ending
    } catch (const std::exception& e) {
        reason = _lyDoCapNhat(e);
    } catch (...) {
        reason = currentErrorKindName();
    }
    Analytics::event("update_failed", {{"to", info.version}, {"reason", reason}});
    // Also while the window is hidden: shown again, the dialog must not be stuck downloading.
    if (!self) co_return;
    self->downloading_ = false;
    self->error_ = text("update_failed");
    self->sync();
    if (QWidget* now = self->nowButton()) now->setFocus(Qt::OtherFocusReason);
}

bool WinUpdateDialog::requestClose() {
    if (!updateDialogClosable(state())) return false;
    finish();
    return true;
}

void WinUpdateDialog::finish() {
    dismiss();
    notifyClosed();
}

void WinUpdateDialog::notifyClosed() {
    if (auto c = std::move(closed_)) {
        closed_ = nullptr;
        c();
    }
}

}  // namespace qx::detail
