#pragma once
// The kit's dialogs: a card drawn inside the window over a dimming barrier, with
// no nested event loop. While open, keyboard input stays inside it: Tab and
// Shift+Tab go round its controls, Enter presses the focused button (the default
// one when no button has the focus). A subclass fills card() and decides what a
// tap on the barrier and a back request (Escape, the mouse's back button) do. A
// dialog whose view goes (its page replaced, a sign-out) closes without acting.
// Plus the dialogs' text buttons and labels.
#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;

namespace qx {

enum class DialogTone { muted, plain, accent, danger };

// A flat text button in the tone's colour (bold for accent and danger); its focus
// shows only when the keyboard put it there.
QPushButton* dialogTextButton(const QString& label, DialogTone tone, QWidget* parent = nullptr);
// A wrapping label that shows text as plain text.
QLabel* dialogLabel(const QString& text, const QFont& font, QRgb color, QWidget* parent = nullptr);

// Marks the view whose dialogs stay inside it: hidden with it, and never over
// what the window shows instead of it (the flyout over the offstage screens).
void markDialogHost(QWidget* view);
// Where a dialog opened from context goes: its nearest marked ancestor, else its
// window; without context the active window's marked view, else that window.
QWidget* dialogHost(QWidget* context);

class ModalOverlay : public QWidget {
    Q_OBJECT
public:
    // Covers window (the context's top-level widget); radius rounds the card.
    explicit ModalOverlay(QWidget* window, double radius = 18);
    ~ModalOverlay() override;

    QWidget* card() const { return card_; }
    bool isOpen() const { return open_; }

    // The view the dialog was opened for: when it goes, the dialog closes without acting.
    void setOpenedFrom(QWidget* view);
    // Closes, without acting, every open dialog opened for root or a view inside it.
    static void closeOpenedFrom(const QWidget* root);

protected:
    // Shows the overlay with focus inside the card (call once the card is filled).
    void open(QWidget* focus);
    // Hides it, hands the focus back and deletes it later; once only.
    void dismiss();
    // Places the card again after its contents changed.
    void relayout() { place(); }

    virtual void barrierTapped() {}
    virtual void backRequested() {}
    // Its view went: closes without acting (the answer a closed dialog gives).
    virtual void abandon() { dismiss(); }
    // Where the keyboard goes when a key is pressed elsewhere in the window (the card, or
    // the dialog itself when it has no control).
    virtual QWidget* keyboardHome() const { return card_; }
    // What Enter presses when no button has the focus (none: nothing).
    virtual QWidget* defaultButton() const {
        QWidget* home = keyboardHome();
        return home == card_ || home == this ? nullptr : home;
    }

    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void place();
    QPointer<QWidget> openedFrom_;
    QWidget* card_;
    QPointer<QWidget> focusBefore_;
    QPointer<QWidget> focus_;  // where the keyboard goes whenever the dialog comes on screen
    bool open_ = false;
    bool dismissed_ = false;
};

}  // namespace qx
