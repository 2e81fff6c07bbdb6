#pragma once
// The connect screen's own views: the top bar, the IP box, the live counter,
// the server pill with its spinning refresh icon, the dimmed flag background and
// the burst that flashes over the screen when the connection turns on or off.
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QLabel;

namespace qx {

class AnimationController;
class Clock;
class ElidedText;
class FlagView;
class NetworkImageView;
class SeenTimer;
class TvFocusable;

QWidget* connectTopBar();

class IpBox : public QWidget {
    Q_OBJECT
public:
    IpBox(const QString& flag, const QString& label, const QString& address, QWidget* parent = nullptr);
    void set(const QString& flag, const QString& label);
    QString address() const;
    QString label() const;
    FlagView* flag() const { return flag_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    FlagView* flag_;
    ElidedText* label_;
    ElidedText* address_;
};

// The connection's age, repainted once a second while it is seen (the application
// resumed, its tab the visible one, the window shown).
class LiveTimer : public QWidget {
    Q_OBJECT
public:
    explicit LiveTimer(Clock& clock, QWidget* parent = nullptr);
    ~LiveTimer() override;

    // Resets the start when at differs from the last one given (none: now).
    void setConnectedAt(std::optional<std::int64_t> at);
    QString text() const;
    bool ticking() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Clock& clock_;
    std::unique_ptr<SeenTimer> timer_;
    std::optional<std::int64_t> given_;
    bool haveGiven_ = false;
    std::int64_t start_ = 0;
};

// A refresh icon that turns once every 800 ms while spinning and snaps upright when it stops.
class SpinIcon : public QWidget {
    Q_OBJECT
public:
    explicit SpinIcon(QWidget* parent = nullptr);
    void setSpinning(bool spinning);
    bool spinning() const { return spinning_; }
    double angle() const;
    QSize sizeHint() const override { return {20, 20}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    AnimationController* turn_;
    bool spinning_ = false;
};

class ServerPill : public QWidget {
    Q_OBJECT
public:
    explicit ServerPill(QWidget* parent = nullptr);
    void set(const QString& title, const QString& subtitle, bool refreshing);
    void setOnTap(std::function<void()> onTap) { onTap_ = std::move(onTap); }
    void setOnRefresh(std::function<void()> onRefresh) { onRefresh_ = std::move(onRefresh); }
    QString title() const;
    QString subtitle() const;
    TvFocusable* refreshButton() const { return refresh_; }
    TvFocusable* body() const { return body_; }
    SpinIcon* spin() const { return spin_; }

private:
    std::function<void()> onTap_, onRefresh_;
    bool refreshing_ = false;
    TvFocusable* body_;
    TvFocusable* refresh_;
    SpinIcon* spin_;
    ElidedText* title_;
    ElidedText* subtitle_;
};

// The flag picture of a country (lower case) covering the screen at 30 %, under a gradient of the
// background colour; nothing while the picture is not there.
class FlagBackground : public QWidget {
    Q_OBJECT
public:
    explicit FlagBackground(const std::string& code, QWidget* parent = nullptr);
    const std::string& code() const { return code_; }
    bool hasPicture() const;

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    std::string code_;
    NetworkImageView* image_;
};

// What the burst paints at progress a (0..1) over a w x h screen (pure, for tests and painting).
struct BurstRing {
    double radius = 0;
    double width = 0;
    int alpha = 0;
};
struct BurstLook {
    bool visible = false;
    unsigned color = 0;  // ARGB
    double cx = 0, cy = 0;
    double flashRadius = 0;
    double flashOpacity = 0;  // at the centre
    std::vector<BurstRing> rings;
};
BurstLook burstLook(double a, bool turnedOn, double w, double h);

class BurstLayer : public QWidget {
    Q_OBJECT
public:
    explicit BurstLayer(AnimationController* progress, QWidget* parent = nullptr);
    void setTurnedOn(bool on);
    bool turnedOn() const { return on_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    AnimationController* progress_;
    bool on_ = true;
};

}  // namespace qx
