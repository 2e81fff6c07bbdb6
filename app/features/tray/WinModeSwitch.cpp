#include "app/features/tray/WinModeSwitch.h"

#include "app/core/desktop/WinDesktop.h"
#include "app/design/ModalOverlay.h"
#include "app/design/TickerMode.h"

namespace qx {

WinModeSwitch::WinModeSwitch(WinDesktop& desktop, QWidget* content, std::function<QWidget*()> makeFlyout,
                             QWidget* parent)
    : QWidget(parent), desktop_(desktop), content_(content), makeFlyout_(std::move(makeFlyout)) {
    content_->setParent(this);
    markDialogHost(content_);  // its dialogs go offstage with it
    content_->setGeometry(rect());
    listener_ = desktop_.onModeChanged([this](WinWindowMode m) { follow(m); });
    follow(desktop_.mode());
}

WinModeSwitch::~WinModeSwitch() { desktop_.removeModeListener(listener_); }

void WinModeSwitch::follow(WinWindowMode mode) {
    const bool wasFlyout = mode_ == WinWindowMode::flyout;
    mode_ = mode;
    if (mode == WinWindowMode::flyout) {
        if (wasFlyout && flyout_) return;
        // Offstage: hidden widgets keep their state, paint nothing and take no input.
        TickerMode::setEnabled(content_, false);
        content_->hide();
        if (makeFlyout_) {
            flyout_ = makeFlyout_();
            flyout_->setParent(this);
            flyout_->setGeometry(rect());
            flyout_->show();
            flyout_->raise();
        }
        return;
    }
    if (flyout_) {
        flyout_->hide();
        flyout_->deleteLater();  // may be inside one of its own taps
        flyout_ = nullptr;
    }
    content_->show();
    TickerMode::setEnabled(content_, true);
}

void WinModeSwitch::resizeEvent(QResizeEvent*) {
    content_->setGeometry(rect());
    if (flyout_) flyout_->setGeometry(rect());
}

}  // namespace qx
