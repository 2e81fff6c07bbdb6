#pragma once
// The screen shown instead of every other one when the remote configuration
// demands a newer version: the logo in a tinted circle, an update mark, the
// message and a button that opens the installer's address in the system's
// browser, in a column that scrolls when the window is short. After its first
// frame it also runs the update check. Back is refused.
#include <QWidget>

#include <functional>
#include <string>

class QLabel;

namespace qx {

class AppState;
class Clock;
class QXButton;
class UrlLauncher;

// What the screen reads and calls, bound to the one AppState by forceUpdateBinding.
struct ForceUpdateBinding {
    std::function<std::string()> storeUrl;               // AppState::storeUrl
    std::function<void(std::string url)> openUrl;        // the system's browser
    std::function<void(QWidget* context)> checkUpdate;  // maybeShowWinUpdate
    Clock* clock = nullptr;                              // nullptr: the process clock
};

// launcher may be null (the button then opens nothing).
ForceUpdateBinding forceUpdateBinding(AppState& state, UrlLauncher* launcher);

class ForceUpdateScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kLogo = 76, kCircle = 116;

    explicit ForceUpdateScreen(ForceUpdateBinding binding, QWidget* parent = nullptr);

    // What the button does: the store address through the URL launcher (nothing when empty).
    void openStore();
    QWidget* logoCircle() const { return circle_; }
    QXButton* button() const { return button_; }
    QLabel* title() const { return title_; }
    QLabel* message() const { return message_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;

private:
    ForceUpdateBinding b_;
    QWidget* circle_;
    QXButton* button_;
    QLabel* title_;
    QLabel* message_;
    bool checked_ = false;
};

}  // namespace qx
