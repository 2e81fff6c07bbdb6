#include "platform/linux/desktop/QtTray.h"

#include <QCursor>
#include <QFileInfo>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

#include <stdexcept>

namespace qx {

QtTray::QtTray() = default;
QtTray::~QtTray() = default;

bool QtTray::available() { return QSystemTrayIcon::isSystemTrayAvailable(); }

void QtTray::makeIcon() {
    if (icon_) return;
    icon_ = std::make_unique<QSystemTrayIcon>();
    QObject::connect(icon_.get(), &QSystemTrayIcon::activated, icon_.get(),
                     [this](QSystemTrayIcon::ActivationReason why) {
                         if (why == QSystemTrayIcon::Trigger) leftClicked.notify();
                         if (why == QSystemTrayIcon::Context) rightClicked.notify();
                     });
}

// The system tray sizes and places the icon itself: the look is taken as given.
Task<void> QtTray::setIcon(std::string iconPath, TrayIconLook) {
    const QString path = QString::fromStdString(iconPath);
    if (!QFileInfo(path).isFile()) throw std::runtime_error("tray icon file not found: " + iconPath);
    makeIcon();
    icon_->setIcon(QIcon(path));
    icon_->setToolTip(QString::fromStdString(toolTip_));
    icon_->show();
    co_return;
}

Task<void> QtTray::setToolTip(std::string text) {
    toolTip_ = std::move(text);
    if (icon_) icon_->setToolTip(QString::fromStdString(toolTip_));
    co_return;
}

Task<void> QtTray::setContextMenu(std::vector<TrayMenuItem> items) {
    auto menu = std::make_unique<QMenu>();
    for (const auto& it : items) {
        if (it.kind == TrayMenuItem::Kind::Separator) {
            menu->addSeparator();
            continue;
        }
        QAction* a = menu->addAction(QString::fromStdString(it.label));
        a->setEnabled(!it.disabled);
        if (it.kind == TrayMenuItem::Kind::Checkbox) {
            a->setCheckable(true);
            a->setChecked(it.checked);
        }
        const std::string key = it.key;
        QObject::connect(a, &QAction::triggered, menu.get(), [this, key] { menuItemClicked.notify(key); });
    }
    // The old menu may be the one whose click is being handled now.
    if (menu_) menu_.release()->deleteLater();
    menu_ = std::move(menu);
    co_return;
}

Task<void> QtTray::popUpContextMenu() {
    if (menu_) menu_->popup(QCursor::pos());
    co_return;
}

Task<std::optional<Rect>> QtTray::bounds() {
    std::optional<Rect> r;
    if (icon_ && icon_->isVisible()) {
        const QRect g = icon_->geometry();
        if (g.isValid() && !g.isEmpty()) r = Rect{double(g.x()), double(g.y()), double(g.width()), double(g.height())};
    }
    co_return r;
}

Task<void> QtTray::destroy() {
    if (icon_) {
        icon_->hide();
        icon_.release()->deleteLater();
    }
    co_return;
}

}  // namespace qx
