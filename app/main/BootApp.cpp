#include "app/main/BootApp.h"

#include "app/main/BootController.h"

#include "app/core/desktop/WinDesktop.h"
#include "app/core/i18n/Languages.h"
#include "app/core/startup/ErrorView.h"
#include "app/core/state/AppScope.h"
#include "app/core/telemetry/Analytics.h"
#include "app/design/AppLifecycle.h"
#include "app/design/Navigator.h"
#include "app/features/splash/SplashScreen.h"
#include "app/main/WeakNetBar.h"
#include "app/features/tray/TrayFlyout.h"
#include "app/features/tray/WinModeSwitch.h"

#include <QLocale>
#include <QPointer>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace qx {

BootApp::BootApp(BootDeps deps, Screens screens, QWidget* parent) : QWidget(parent), screens_(std::move(screens)) {
    setWindowTitle(QStringLiteral("Quorvex"));
    setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    QPointer<BootApp> self(this);
    if (!deps.pushPage)
        deps.pushPage = [](const std::string& name) {
            if (Navigator* nav = Navigator::app()) nav->pushNamed(name);
        };
    WinDesktop& desktop = deps.desktop ? *deps.desktop : WinDesktop::instance();
    desktop.setShowWindow([self] {
        if (!self) return;
        self->showNormal();
        self->raise();
        self->activateWindow();
    });

    // The whole content follows the desktop shell's mode (the flyout over it).
    auto* content = new QWidget;
    stack_ = new QStackedLayout(content);
    stack_->setContentsMargins(0, 0, 0, 0);
    splash_ = new SplashScreen;
    stack_->addWidget(splash_);

    controller_ = std::make_unique<BootController>(std::move(deps));
    controller_->onChanged = [this] { sync(); };
    AppLifecycle& life = AppLifecycle::instance();
    // The window the person sees owns the lifecycle; without a window manager, this view's own window.
    life.follow(nullptr);
    windowWatch_ = desktop.watchWindowState([](WindowState s) {
        AppLifecycle::instance().set(AppLifecycle::of(s.visible, s.minimized));
    });
    if (windowWatch_ == 0) life.follow(this);
    desktop_ = &desktop;
    controller_->setLifecycle(life.state());
    connect(&life, &AppLifecycle::changed, this, [this](Lifecycle s) { controller_->onLifecycle(s); });
    controller_->start();
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    WinDesktop* d = &desktop;
    root->addWidget(new WinModeSwitch(desktop, content, [this, d] { return makeFlyout(*d); }));
}

BootApp::~BootApp() {
    if (desktop_) desktop_->unwatchWindowState(windowWatch_);
    // The controller goes first: its disposal may still notify.
    if (controller_) controller_->onChanged = nullptr;
    controller_.reset();
    if (frame_) AppScope::uninstall(frame_);
}

QWidget* BootApp::makeFlyout(WinDesktop& desktop) {
    BootSession* session = controller_ ? controller_->session() : nullptr;
    AppState* state = session ? session->appState() : nullptr;
    FlyoutBinding binding = state ? flyoutBinding(*state) : FlyoutBinding{};
    return new TrayFlyout(std::move(binding), trayActionsWindows(desktop));
}

QWidget* BootApp::page() const { return nav_ ? nav_->top() : splash_; }

void BootApp::buildFrame() {
    frame_ = new QWidget;
    AppScope::install(frame_, controller_->session()->appState());
    auto* col = new QVBoxLayout(frame_);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    weakBar_ = new WeakNetBar([this] { controller_->retry(); });
    weakBar_->hide();
    col->addWidget(weakBar_);
    nav_ = new Navigator;
    Navigator::setApp(nav_);
    for (const auto& [name, page] : screens_.pages) {
        auto build = page.build;
        nav_->registerRoute(
            name,
            [this, build]() -> QWidget* {
                // Only over the home shell: never over the login or the forced-update screen.
                BootSession* session = controller_ ? controller_->session() : nullptr;
                if (!session || !build || shown_ != FirstScreen::home) return nullptr;
                return build(*session);
            },
            RouteInfo{page.routeName});
    }
    if (Analytics::observer()) {
        observer_ = std::make_unique<AnalyticsRouteObserver>();
        nav_->addObserver(observer_.get());
    }
    col->addWidget(nav_, 1);
    stack_->addWidget(frame_);
    stack_->setCurrentWidget(frame_);
    // The splash and its animations are released once the frame stands.
    stack_->removeWidget(splash_);
    splash_->deleteLater();
    splash_ = nullptr;
}

void BootApp::sync() {
    if (!controller_ || !controller_->ready()) return;
    if (!frame_) buildFrame();
    weakBar_->setVisible(controller_->weak());
    weakBar_->setRetrying(controller_->retrying());
    frame_->setLayoutDirection(gIsRtl() ? Qt::RightToLeft : Qt::LeftToRight);
    const FirstScreen next = controller_->firstScreen();
    if (next == shown_) return;
    shown_ = next;
    if (!screens_.first) return;
    BootSession& session = *controller_->session();
    // A first screen whose build fails is the error view, reported, and the program goes on.
    if (QWidget* page = buildOrErrorView([&] { return screens_.first(next, session); })) nav_->setRoot(page);
}

}  // namespace qx
