#pragma once
// The first tab of the home shell: the power button, the headline and sub-line
// of what the connection does, the IP box with its flag, the connection's age,
// the server pill, and behind it all the dimmed flag of the country in use. It
// reads everything through its binding on every change of the state, reacts
// once to some changes (burst, error toast, games-go-direct dialog) and sends
// the person's taps to the state. Only view state is kept here.
#include "app/features/home/ConnectBinding.h"

#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QScrollArea;

namespace qx {

class AnimatedSwitcher;
class AnimationController;
class BurstLayer;
class IpBox;
class LiveTimer;
class OverlapColumn;
class PowerButton;
class ServerPill;

class ConnectScreen : public QWidget {
    Q_OBJECT
public:
    ConnectScreen(ConnectBinding binding, std::function<void()> onOpenServers, QWidget* parent = nullptr);
    ~ConnectScreen() override;

    // The power button's tap.
    void toggle();

    const ConnectView& view() const { return view_; }
    const ConnectMemory& memory() const { return memory_; }
    PowerButton* powerButton() const { return power_; }
    ServerPill* pill() const { return pill_; }
    LiveTimer* liveTimer() const { return timer_; }
    IpBox* ipBox() const;
    QWidget* headline() const;
    QLabel* subline() const { return subline_; }
    QWidget* flagBackground() const;
    AnimationController* burst() const { return burst_; }
    bool burstTurnedOn() const { return burstOn_; }
    double glow() const;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent*) override;

private:
    static Task<void> toggleTask(QPointer<ConnectScreen> self, ConnectBinding b);
    static Task<bool> mayDisconnect(QPointer<ConnectScreen> self, ConnectBinding b);
    void sync();
    void describeForAccessibility();
    void react(const ConnectReactions& r, const ConnectInputs& in);
    void fireBurst(bool turnedOn);
    void showErrorToast(const ConnectInputs& in);
    void showGamesDirect(const ConnectInputs& in);
    Clock& clock() const;

    ConnectBinding b_;
    std::function<void()> onOpenServers_;
    ConnectView view_;
    ConnectMemory memory_;
    bool burstOn_ = true;
    bool synced_ = false;
    AnimationController* burst_;
    AnimationController* glow_;
    AnimatedSwitcher* flagBg_;
    OverlapColumn* middle_;
    QScrollArea* scroll_;
    BurstLayer* burstLayer_;
    PowerButton* power_;
    AnimatedSwitcher* headline_;
    QLabel* subline_;
    AnimatedSwitcher* ip_;
    LiveTimer* timer_;
    ServerPill* pill_;
};

}  // namespace qx
