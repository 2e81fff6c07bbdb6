#pragma once
// The signed-in root screen: the three tabs (connect, servers, account) alive
// side by side in one stack, the bottom bar that switches them (with the
// browser launcher once the browser exists), a screen view per switch, and the
// update check after the first frame, on every return to the foreground and
// every 30 minutes. A tab whose screen does not exist yet holds an empty frame.
// The bar's items follow the arrow keys; a switch puts the keyboard on the
// tab's first control.
#include <QStringList>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QStackedLayout;

namespace qx {

class AppStateNotifier;
class Clock;
class HomeShell;
class Timer;
class TvFocusable;

struct HomeShellDeps {
    // HomeShell::onLogout, handed on to the account tab.
    std::function<void()> onLogout;
    // The tab views in table order; an empty maker leaves the tab's empty frame.
    std::array<std::function<QWidget*(HomeShell&)>, 3> tabs;
    // Opens the in-app browser over the shell; empty while there is none (the launcher is hidden).
    std::function<void(QWidget* context)> openBrowser;
    // The update check (maybeShowWinUpdate); empty until the updater exists.
    std::function<void(QWidget* context)> maybeShowWinUpdate;
    // The state's notifications: the bar's labels follow a language change (may be null).
    AppStateNotifier* notifier = nullptr;
    Clock* clock = nullptr;  // nullptr: the process clock
};

class HomeShell : public QWidget {
    Q_OBJECT
public:
    static constexpr int kConnect = 0, kServers = 1, kAccount = 2;
    static constexpr int kBarHeight = 60;
    static constexpr std::int64_t kUpdateEveryMs = 1'800'000;
    static const std::array<const char*, 3> kScreenNames;

    explicit HomeShell(HomeShellDeps deps, QWidget* parent = nullptr);
    ~HomeShell() override;

    int currentTab() const { return current_; }
    void selectTab(int index);
    void openBrowser();
    const std::function<void()>& onLogout() const { return deps_.onLogout; }

    QWidget* tab(int index) const { return tabs_.at(static_cast<std::size_t>(index)); }
    TvFocusable* barItem(int index) const { return items_.at(static_cast<std::size_t>(index)); }
    TvFocusable* launcher() const { return launcher_; }
    // The labels on the bar: connect, servers, the browser, account.
    QStringList barLabels() const;

private:
    class BarItem;
    void checkUpdate();
    void syncBar();
    void syncLabels();

    HomeShellDeps deps_;
    int current_ = kConnect;
    std::array<QWidget*, 3> tabs_{};
    std::array<TvFocusable*, 3> items_{};
    std::array<BarItem*, 3> faces_{};
    TvFocusable* launcher_ = nullptr;
    BarItem* browserFace_ = nullptr;
    QStackedLayout* stack_;
    std::unique_ptr<Timer> updateTimer_;
};

}  // namespace qx
