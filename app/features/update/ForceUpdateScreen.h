#pragma once
// The screen shown instead of every other one when the remote configuration
// demands a newer version: the logo, the message and a button that opens the
// installer's address in the system's browser, in a column that scrolls when the
// window is short. After its first frame it also runs the update check.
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
    void showEvent(QShowEvent*) override;

private:
    AppState& state_;
    bool checked_ = false;
};

}  // namespace qx
