#pragma once
// The Qt face of the state's notifications: widgets connect to changed().
#include <QObject>

namespace qx {

class AppState;

class AppStateNotifier : public QObject {
    Q_OBJECT

public:
    explicit AppStateNotifier(AppState* state) : state_(state) {}
    AppState* state() const { return state_; }

Q_SIGNALS:
    void changed();

private:
    AppState* state_;
};

}  // namespace qx
