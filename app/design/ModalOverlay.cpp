#include "app/design/ModalOverlay.h"

#include "app/design/QX.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVariant>

#include <algorithm>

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
                                    "QPushButton:focus { background: rgba(39,194,168,31); }")
                         .arg(c.name()));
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
}

ModalOverlay::~ModalOverlay() { qApp->removeEventFilter(this); }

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
    hide();
    if (focusBefore_) focusBefore_->setFocus(Qt::OtherFocusReason);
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
    QWidget::keyPressEvent(e);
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
                else if (QWidget* home = keyboardHome()) home->setFocus(Qt::OtherFocusReason);
            }
            return true;
        }
    }
    return QWidget::eventFilter(watched, e);
}

}  // namespace qx
