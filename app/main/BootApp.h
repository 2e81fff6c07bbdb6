#pragma once
// The root view of the program: the splash until the boot controller is ready,
// then the application frame: the weak-network bar over the application's one
// navigator (gNavKey), whose first page is the first screen (forced update,
// login or home shell), chosen again on every notification of the state. Right
// to left when the language is.
#include "app/main/FirstScreen.h"

#include <QWidget>

#include <functional>
#include <memory>

class QStackedLayout;

namespace qx {

class BootController;
class BootSession;
struct BootDeps;
class Navigator;
class NavigatorObserver;
class SplashScreen;
class WeakNetBar;
class WinDesktop;

class BootApp : public QWidget {
    Q_OBJECT
public:
    // Builds the page of a first screen (never splash) over the session.
    using ScreenFactory = std::function<QWidget*(FirstScreen screen, BootSession& session)>;

    BootApp(BootDeps deps, ScreenFactory screens, QWidget* parent = nullptr);
    ~BootApp() override;

    BootController& controller() { return *controller_; }
    // The screen on show (splash until ready).
    FirstScreen shown() const { return shown_; }
    QWidget* page() const;
    SplashScreen* splash() const { return splash_; }
    WeakNetBar* weakBar() const { return weakBar_; }
    Navigator* navigator() const { return nav_; }

private:
    void sync();
    void buildFrame();
    // A fresh tray flyout over the state once it exists (signed out before).
    QWidget* makeFlyout(WinDesktop& desktop);

    std::unique_ptr<BootController> controller_;
    ScreenFactory screens_;
    QStackedLayout* stack_;
    SplashScreen* splash_;
    QWidget* frame_ = nullptr;
    WeakNetBar* weakBar_ = nullptr;
    Navigator* nav_ = nullptr;
    std::unique_ptr<NavigatorObserver> observer_;
    FirstScreen shown_ = FirstScreen::splash;
};

}  // namespace qx
