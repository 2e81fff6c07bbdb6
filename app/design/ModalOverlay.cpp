#include "app/design/ModalOverlay.h"

#include "app/core/tv/FirstControl.h"
#include "app/core/tv/FocusRing.h"
#include "app/design/FocusMemory.h"
#include "app/design/QX.h"

#include <QAccessible>
#include <QAbstractButton>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QVariant>

#include <algorithm>
#include <vector>

namespace qx {

namespace {

QRgb toneColor(DialogTone t) {
    switch (t) {
        case DialogTone::muted: return QX::muted;
        case DialogTone::plain: return QX::text;
        case DialogTone::accent: return QX::accent;
        case DialogTone::danger: return QX::errorRed;
    }
    return QX::text;
}

// Shows a button's focus (its "keyFocus" look) only while the keyboard put it there.
class KeyFocusLook : public QObject {
public:
    explicit KeyFocusLook(QWidget* button) : QObject(button) { button->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut) {
            auto* w = static_cast<QWidget*>(watched);
            if (e->type() == QEvent::FocusIn) focus_.in(*static_cast<QFocusEvent*>(e));
            else focus_.out(*static_cast<QFocusEvent*>(e));
            w->setProperty("keyFocus", e->type() == QEvent::FocusIn && focus_.shown());
            w->style()->unpolish(w);
            w->style()->polish(w);
        }
        return false;
    }

private:
    KeyboardFocus focus_;
};

std::vector<QPointer<ModalOverlay>>& openDialogs() {
    static std::vector<QPointer<ModalOverlay>> all;
    return all;
}

// A control's press: a button's click, else its accessible default action.
void press(QWidget* w) {
    if (!w || !w->isEnabled()) return;
    if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        b->click();
        return;
    }
    if (QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w))
        if (QAccessibleActionInterface* act = a->actionInterface())
            act->doAction(QAccessibleActionInterface::pressAction());
}

}  // namespace

QPushButton* dialogTextButton(const QString& label, DialogTone tone, QWidget* parent) {
    auto* b = new QPushButton(label, parent);
    b->setCursor(Qt::PointingHandCursor);
    b->setFlat(true);
    QFont f = QX::font(14, tone == DialogTone::accent || tone == DialogTone::danger ? QFont::Bold : QFont::DemiBold);
    b->setFont(f);
    const QColor c = QColor::fromRgba(toneColor(tone));
    b->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: none; padding: 8px 14px;"
                                    " border-radius: 10px; }"
                                    "QPushButton:hover { background: rgba(255,255,255,13); }"
                                    "QPushButton[keyFocus=\"true\"] { background: rgba(39,194,168,31); }")
                         .arg(c.name()));
    new KeyFocusLook(b);
    return b;
}

QLabel* dialogLabel(const QString& text, const QFont& font, QRgb color, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    l->setWordWrap(true);
    l->setFont(font);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, QColor::fromRgba(color));
    l->setPalette(p);
    return l;
}

namespace {
constexpr const char* kDialogHost = "qxDialogHost";
}

void markDialogHost(QWidget* view) { view->setProperty(kDialogHost, true); }

QWidget* dialogHost(QWidget* context) {
    if (context) {
        for (QWidget* w = context; w; w = w->parentWidget()) {
            if (w->property(kDialogHost).toBool()) return w;
            if (w->isWindow()) return w;
        }
        return context->window();
    }
    QWidget* top = QApplication::activeWindow();
    if (!top) return nullptr;
    const auto marked = top->findChildren<QWidget*>();
    for (QWidget* w : marked)
        if (w->property(kDialogHost).toBool() && w->window() == top) return w;
    return top;
}

ModalOverlay::ModalOverlay(QWidget* window, double radius) : QWidget(window), card_(new QWidget(this)) {
    setAttribute(Qt::WA_NoSystemBackground);
    card_->setObjectName(QStringLiteral("qxDialogCard"));
    card_->setAttribute(Qt::WA_StyledBackground);
    card_->setStyleSheet(QStringLiteral("#qxDialogCard { background: #0C1426; border: 1px solid rgba(255,255,255,26);"
                                        " border-radius: %1px; }").arg(radius));
    hide();
    openDialogs().push_back(this);
}

ModalOverlay::~ModalOverlay() {
    qApp->removeEventFilter(this);
    auto& all = openDialogs();
    all.erase(std::remove_if(all.begin(), all.end(), [this](const QPointer<ModalOverlay>& d) { return !d || d == this; }),
              all.end());
}

void ModalOverlay::setOpenedFrom(QWidget* view) {
    if (openedFrom_) disconnect(openedFrom_, &QObject::destroyed, this, nullptr);
    openedFrom_ = view;
    // Closed once the view is gone, not in the middle of its destruction.
    if (view)
        connect(
            view, &QObject::destroyed, this,
            [this] {
                if (!dismissed_) abandon();
            },
            Qt::QueuedConnection);
}

void ModalOverlay::closeOpenedFrom(const QWidget* root) {
    if (!root) return;
    const std::vector<QPointer<ModalOverlay>> all = openDialogs();
    for (const QPointer<ModalOverlay>& d : all) {
        if (!d || d->dismissed_ || !d->openedFrom_) continue;
        if (d->openedFrom_ == root || root->isAncestorOf(d->openedFrom_)) d->abandon();
    }
}

void ModalOverlay::open(QWidget* focus) {
    if (open_ || dismissed_) return;
    open_ = true;
    focusBefore_ = QApplication::focusWidget();
    parentWidget()->installEventFilter(this);
    qApp->installEventFilter(this);
    focus_ = focus;
    place();
    raise();
    show();
    if (focus && isVisible()) focus->setFocus(Qt::OtherFocusReason);
}

void ModalOverlay::showEvent(QShowEvent*) {
    // Also when its host comes back on screen with the dialog still open.
    if (open_ && focus_) focus_->setFocus(Qt::OtherFocusReason);
}

void ModalOverlay::dismiss() {
    if (dismissed_) return;
    dismissed_ = true;
    open_ = false;
    qApp->removeEventFilter(this);
    QWidget* f = QApplication::focusWidget();
    const bool hadFocus = !f || f == this || isAncestorOf(f);
    hide();
    // The keyboard goes back to where it was, when that is still on screen.
    if (hadFocus && focusBefore_ && focusBefore_->isVisible() && focusBefore_->isEnabled()) {
        focusBefore_->setFocus(Qt::OtherFocusReason);
        revealWidget(focusBefore_);
    }
    deleteLater();
}

void ModalOverlay::place() {
    QWidget* w = parentWidget();
    setGeometry(w->rect());
    const int cw = std::min(400, std::max(200, w->width() - 48));
    card_->setFixedWidth(cw);
    card_->adjustSize();
    const QSize s = card_->sizeHint().expandedTo(QSize(cw, 0));
    card_->setGeometry((width() - cw) / 2, std::max(12, (height() - s.height()) / 2), cw, s.height());
}

void ModalOverlay::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, 138));  // the barrier: black at 54 %
}

void ModalOverlay::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::BackButton) backRequested();
    else if (!card_->geometry().contains(e->position().toPoint())) barrierTapped();
    e->accept();
}

void ModalOverlay::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape || e->key() == Qt::Key_Back) {
        backRequested();
        return;
    }
    // A key the focused control left alone: Enter presses the focused button, else the default one.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && !e->isAutoRepeat()) {
        QWidget* f = QApplication::focusWidget();
        const bool onButton = f && card_->isAncestorOf(f) && qobject_cast<QAbstractButton*>(f);
        press(onButton ? f : defaultButton());
        return;
    }
    QWidget::keyPressEvent(e);
}

bool ModalOverlay::focusNextPrevChild(bool next) {
    // Round the dialog's own controls, never out to the page under it.
    std::vector<QWidget*> stops;
    for (QWidget* w : tabStopsIn(card_))
        if (w->isEnabled() && w->isVisibleTo(card_)) stops.push_back(w);
    if (stops.empty()) return true;
    const auto at = std::find(stops.begin(), stops.end(), QApplication::focusWidget());
    std::size_t i = 0;
    if (at == stops.end()) i = next ? 0 : stops.size() - 1;
    else if (next) i = (static_cast<std::size_t>(at - stops.begin()) + 1) % stops.size();
    else i = (static_cast<std::size_t>(at - stops.begin()) + stops.size() - 1) % stops.size();
    stops[i]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

bool ModalOverlay::eventFilter(QObject* watched, QEvent* e) {
    if (watched == parentWidget() && e->type() == QEvent::Resize) place();
    // Keyboard input stays inside the dialog while it is open and on screen.
    if (open_ && isVisible() && (e->type() == QEvent::KeyPress || e->type() == QEvent::ShortcutOverride)) {
        auto* target = qobject_cast<QWidget*>(watched);
        if (target && target->window() == parentWidget()->window() && target != this && !isAncestorOf(target)) {
            if (e->type() == QEvent::KeyPress) {
                auto* k = static_cast<QKeyEvent*>(e);
                if (k->key() == Qt::Key_Escape) backRequested();
                else if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && !k->isAutoRepeat())
                    press(defaultButton());  // no button of the dialog has the focus
                else if (QWidget* home = keyboardHome()) home->setFocus(Qt::OtherFocusReason);
            }
            return true;
        }
    }
    return QWidget::eventFilter(watched, e);
}

}  // namespace qx
