#pragma once
// The root view of the program: the splash until the boot controller is ready,
// then the application frame: the weak-network bar over the application's one
// navigator (gNavKey), whose first page is the first screen (forced update,
// login or home shell), chosen again on every notification of the state, and
// which knows the pages the desktop may ask for by name. Right to left when the
// language is.
#include "app/main/FirstScreen.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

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
    // Builds a page that can be asked for by name (the desktop's open-page hook) over the session.
    struct NamedPage {
        std::string routeName;  // the route it is pushed as (what the analytics observer reports)
        std::function<QWidget*(BootSession& session)> build;
    };
    struct Screens {
        Screens(ScreenFactory f = {}, std::map<std::string, NamedPage> p = {})
            : first(std::move(f)), pages(std::move(p)) {}
        ScreenFactory first;
        std::map<std::string, NamedPage> pages;  // by the name asked for ("game")
    };

    BootApp(BootDeps deps, Screens screens, QWidget* parent = nullptr);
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
    Screens screens_;
    QStackedLayout* stack_;
    SplashScreen* splash_;
    QWidget* frame_ = nullptr;
    WeakNetBar* weakBar_ = nullptr;
    Navigator* nav_ = nullptr;
    std::unique_ptr<NavigatorObserver> observer_;
    FirstScreen shown_ = FirstScreen::splash;
    WinDesktop* desktop_ = nullptr;
    std::uint64_t windowWatch_ = 0;  // the lifecycle's feed from the window manager
};

}  // namespace qx
