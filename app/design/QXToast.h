#pragma once
// Toasts. Bottom toasts (showQXToast) go through one messenger per window: a new
// toast drops every waiting one and sends the shown one off with its exit
// animation, so at most one is visible; it stays 3.4 s, or 7 s with an action.
// Top toasts (showQXTopToast, showQXDownloadToast) sit above every page and
// dialog in one process-wide slot: a new one replaces the shown one at once; each
// closes itself after 4200 ms. A toast's time stands still while it has the
// keyboard focus or the pointer over it; one that closes with the focus gives it
// back to where it came from. Every call returns at once; texts are plain text.
#include "app/core/tv/FocusRing.h"
#include "app/design/HeldTimer.h"
#include "app/design/Icons.h"

#include <QPointer>
#include <QWidget>

#include <deque>
#include <functional>
#include <optional>

namespace qx {

class AnimationController;
class Timer;

enum class QXToastType { success, error, info };

void showQXToast(QWidget* context, const QString& message, QXToastType type,
                 const std::optional<QString>& actionLabel = std::nullopt, std::function<void()> onAction = {});

void showQXTopToast(QWidget* context, const QString& title, QXIcon icon, const QString& actionLabel,
                    std::function<void()> onAction, const std::optional<QString>& subtitle = std::nullopt);

void showQXDownloadToast(QWidget* context, const QString& title, const QString& subtitle, const QString& actionLabel,
                         std::function<void()> onAction);

namespace detail {

// Where the keyboard came from when it reached a toast, to give it back when the toast goes.
class FocusOrigin : public QObject {
public:
    explicit FocusOrigin(QWidget* owner);
    // Called as the owner leaves the screen.
    void giveBack();

private:
    QWidget* owner_;
    QPointer<QWidget> from_;
};

// The body of a bottom toast: coloured card, bar, badge, message, optional action.
class QXToastBody : public QWidget {
    Q_OBJECT
public:
    QXToastBody(QWidget* window, QString message, QXToastType type, std::optional<QString> actionLabel,
                std::function<void()> onAction);
    ~QXToastBody() override;

    QString message() const { return message_; }
    QXToastType type() const { return type_; }
    bool hasAction() const { return actionLabel_.has_value(); }
    // The host's show/hide progress (0 hidden .. 1 shown) and the body's own entrance.
    AnimationController* host() const { return host_; }
    AnimationController* entrance() const { return entrance_; }
    QRectF actionRect() const;
    void place();
    int heightFor(int cardWidth) const;
    // The person is on it: it has the focus or the pointer.
    bool held() const { return hasFocus() || hovered_; }
    // Before it goes: the focus back to where it came from.
    void leave();

signals:
    void actionTapped();
    void heldChanged(bool held);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void focusInEvent(QFocusEvent*) override;
    void focusOutEvent(QFocusEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    void setHovered(bool on);  // the pointer over the card (not its glow)
    KeyboardFocus focus_;
    FocusOrigin* origin_;
    bool hovered_ = false;
    QString message_;
    QXToastType type_;
    std::optional<QString> actionLabel_;
    AnimationController* host_;
    AnimationController* entrance_;
    bool pressedAction_ = false;
};

// The one bottom-toast host of a window.
class ToastMessenger : public QObject {
    Q_OBJECT
public:
    static ToastMessenger& of(QWidget* context);

    void show(QString message, QXToastType type, std::optional<QString> actionLabel, std::function<void()> onAction);
    // Starts the exit of the shown toast (nothing when none).
    void hideCurrent();

    QXToastBody* current() const { return current_; }
    int waiting() const { return static_cast<int>(queue_.size()); }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    struct Request {
        QString message;
        QXToastType type;
        std::optional<QString> actionLabel;
        std::function<void()> onAction;
    };
    explicit ToastMessenger(QWidget* window);
    ~ToastMessenger() override;
    void showNext();
    void removed();

    QWidget* window_;
    std::deque<Request> queue_;
    QPointer<QXToastBody> current_;
    bool exiting_ = false;
    std::unique_ptr<HeldTimer> display_;
};

// The body of a top toast.
class QXTopToastBody : public QWidget {
    Q_OBJECT
public:
    QXTopToastBody(QWidget* window, QString title, QXIcon icon, QString actionLabel, std::function<void()> onAction,
                   std::optional<QString> subtitle);
    ~QXTopToastBody() override;

    QString title() const { return title_; }
    bool showsSubtitle() const { return subtitle_.has_value(); }
    AnimationController* entrance() const { return entrance_; }
    QRectF actionRect() const;
    void place();
    // The timer or the action: run the entrance backwards, then close.
    void dismiss();
    // Replaced by a newer toast: gone at once, its timer cancelled.
    void discard();
    // Its time left to show (it stands still while the person is on it).
    std::int64_t timeLeftMs() const { return timer_->leftMs(); }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void focusInEvent(QFocusEvent*) override;
    void focusOutEvent(QFocusEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void leaveEvent(QEvent*) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void act();
    void syncHold();
    KeyboardFocus focus_;
    FocusOrigin* origin_;
    bool hovered_ = false;  // the pointer over the card (not its glow)
    void close();
    QString title_;
    QXIcon icon_;
    QString actionLabel_;
    std::function<void()> onAction_;
    std::optional<QString> subtitle_;
    AnimationController* entrance_;
    std::unique_ptr<HeldTimer> timer_;
    bool dismissing_ = false;
    bool pressedAction_ = false;
};

// The top toast shown now, or null.
QXTopToastBody* currentTopToast();

}  // namespace detail

}  // namespace qx
