#pragma once
// The screen shown instead of every other one when the remote configuration
// demands a newer version: the logo, the message and a button that opens the
// installer's address in the system's browser. (The update check of this screen
// comes with the self-updater.)
#include <QWidget>

namespace qx {

class AppState;

class ForceUpdateScreen : public QWidget {
    Q_OBJECT
public:
    explicit ForceUpdateScreen(AppState& state, QWidget* parent = nullptr);

    // What the button does: the store address through the URL launcher (nothing when empty).
    void openStore();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    AppState& state_;
};

}  // namespace qx
