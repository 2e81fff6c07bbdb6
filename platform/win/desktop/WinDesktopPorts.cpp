#include "platform/win/desktop/WinDesktopPorts.h"

#include <cmath>
#include <stdexcept>

namespace qx {

namespace {
Rect toRect(const win::WinRect& r) { return {double(r.left), double(r.top), double(r.width()), double(r.height())}; }
win::WinRect toWin(const Rect& r) {
    const int l = int(std::lround(r.x)), t = int(std::lround(r.y));
    return {l, t, l + int(std::lround(r.width)), t + int(std::lround(r.height))};
}
}  // namespace

WinWindowManager::WinWindowManager(win::WindowOps& window) : w_(window) {
    w_.onBlur = [this] { blurred.notify(); };
    w_.onFocus = [this] { focused.notify(); };
    w_.onClose = [this] { closeRequested.notify(); };
    w_.onState = [this](win::WindowOps::State s) { stateChanged.notify(WindowState{s.visible, s.minimized, s.maximized}); };
}

Task<void> WinWindowManager::ensureInitialized() { co_return; }  // the runner made the window before the engine
Task<void> WinWindowManager::waitUntilReadyToShow() { co_return; }
Task<void> WinWindowManager::show() { w_.show(); co_return; }
Task<void> WinWindowManager::hide() { w_.hide(); co_return; }
Task<void> WinWindowManager::focus() { w_.focus(); co_return; }
Task<bool> WinWindowManager::isVisible() { co_return w_.isVisible(); }
Task<bool> WinWindowManager::isMaximized() { co_return w_.isMaximized(); }
Task<void> WinWindowManager::minimize() { w_.minimize(); co_return; }
Task<void> WinWindowManager::maximize() { w_.maximize(); co_return; }
Task<void> WinWindowManager::unmaximize() { w_.unmaximize(); co_return; }
Task<Rect> WinWindowManager::getBounds() { co_return toRect(w_.bounds()); }
Task<void> WinWindowManager::setBounds(Rect bounds) { w_.setBounds(toWin(bounds)); co_return; }
Task<Size> WinWindowManager::getSize() {
    const win::WinRect r = w_.bounds();
    const double s = w_.scale() > 0 ? w_.scale() : 1.0;
    co_return Size{r.width() / s, r.height() / s};
}
Task<void> WinWindowManager::setSize(Size size) {
    w_.setSize(int(std::lround(size.width)), int(std::lround(size.height)));
    co_return;
}
Task<Point> WinWindowManager::getPosition() {
    const win::WinRect r = w_.bounds();
    co_return Point{double(r.left), double(r.top)};
}
Task<void> WinWindowManager::setPosition(Point p) {
    win::WinRect r = w_.bounds();
    const int l = int(std::lround(p.x)), t = int(std::lround(p.y));
    w_.setBounds({l, t, l + r.width(), t + r.height()});
    co_return;
}
Task<void> WinWindowManager::center() { w_.center(); co_return; }
Task<void> WinWindowManager::setAsFrameless() { w_.setFrameless(); co_return; }
Task<void> WinWindowManager::setTitleBarStyle(TitleBarStyle style) {
    if (style == TitleBarStyle::Normal)
        w_.setNormalTitleBar();
    else
        w_.setHiddenTitleBar();
    co_return;
}
Task<void> WinWindowManager::setAlwaysOnTop(bool on) { w_.setAlwaysOnTop(on); co_return; }
Task<void> WinWindowManager::setSkipTaskbar(bool skip) { w_.setSkipTaskbar(skip); co_return; }
Task<void> WinWindowManager::setPreventClose(bool prevent) { w_.setPreventClose(prevent); co_return; }
Task<bool> WinWindowManager::isPreventClose() { co_return w_.isPreventClose(); }
Task<void> WinWindowManager::startDragging() { w_.startDragging(); co_return; }
Task<void> WinWindowManager::destroy() { w_.destroyLater(); co_return; }
Task<WindowState> WinWindowManager::windowState() {
    const win::WindowOps::State s = w_.state();
    co_return WindowState{s.visible, s.minimized, s.maximized};
}

WinDisplayList::WinDisplayList(ListMonitors list) : list_(std::move(list)) {}

Task<std::vector<Display>> WinDisplayList::displays() {
    std::vector<Display> out;
    for (const auto& m : list_()) out.push_back({m.name, m.name, toRect(m.bounds), toRect(m.work), m.scale});
    co_return out;
}
Task<Display> WinDisplayList::primaryDisplay() {
    Display d;
    for (const auto& m : list_())
        if (m.primary) {
            d = {m.name, m.name, toRect(m.bounds), toRect(m.work), m.scale};
            break;
        }
    co_return d;
}
Task<Point> WinDisplayList::cursorScreenPoint() { co_return Point{}; }  // not needed by this application

WinTray::WinTray(win::TrayOps& tray) : t_(tray) {
    t_.onLeftDown = [this] { leftClicked.notify(); };
    t_.onRightDown = [this] { rightClicked.notify(); };
    t_.onMenuItem = [this](const std::string& key) { menuItemClicked.notify(key); };
}

// The notification area draws its icons at its own small-icon size and in its own order.
Task<void> WinTray::setIcon(std::string iconPath, TrayIconLook) {
    if (!t_.setIcon(iconPath)) throw std::runtime_error("the tray icon could not be added: " + iconPath);
    co_return;
}
Task<void> WinTray::setToolTip(std::string text) {
    if (!t_.setToolTip(text)) throw std::runtime_error("the tray tool tip could not be set");
    co_return;
}
Task<void> WinTray::setContextMenu(std::vector<TrayMenuItem> items) {
    std::vector<win::NativeMenuItem> native;
    native.reserve(items.size());
    for (auto& i : items) {
        const auto kind = i.kind == TrayMenuItem::Kind::Separator  ? win::NativeMenuItem::Kind::Separator
                          : i.kind == TrayMenuItem::Kind::Checkbox ? win::NativeMenuItem::Kind::Checkbox
                                                                   : win::NativeMenuItem::Kind::Normal;
        native.push_back({kind, std::move(i.key), std::move(i.label), i.checked, i.disabled});
    }
    t_.setMenu(std::move(native));
    co_return;
}
Task<void> WinTray::popUpContextMenu() { t_.popUpMenu(); co_return; }
Task<std::optional<Rect>> WinTray::bounds() {
    std::optional<Rect> r;
    if (auto w = t_.iconRect()) r = toRect(*w);
    co_return r;
}
Task<void> WinTray::destroy() { t_.remove(); co_return; }

}  // namespace qx
