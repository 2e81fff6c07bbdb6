#include "app/design/ConfirmDialog.h"

#include "app/core/async/Deferred.h"
#include "app/design/QX.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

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

// A flat text button in the tone's colour (bold for accent and danger).
QPushButton* textButton(const QString& label, DialogTone tone, QWidget* parent) {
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

QLabel* plainLabel(const QString& text, const QFont& font, QRgb color, QWidget* parent) {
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

QWidget* windowOf(QWidget* context) {
    if (context) return context->window();
    return QApplication::activeWindow();
}

}  // namespace

namespace detail {

ConfirmDialog::ConfirmDialog(QWidget* window, ConfirmSpec spec, std::function<void(bool)> answer)
    : QWidget(window), spec_(std::move(spec)), answer_(std::move(answer)), card_(new QWidget(this)) {
    setAttribute(Qt::WA_NoSystemBackground);
    card_->setObjectName(QStringLiteral("qxDialogCard"));
    card_->setAttribute(Qt::WA_StyledBackground);
    card_->setStyleSheet(QStringLiteral("#qxDialogCard { background: #0C1426; border: 1px solid rgba(255,255,255,26);"
                                        " border-radius: %1px; }").arg(spec_.radius));
    auto* lay = new QVBoxLayout(card_);
    lay->setContentsMargins(24, 22, 16, 12);
    lay->setSpacing(10);
    lay->addWidget(plainLabel(spec_.title, QX::font(17, QFont::Bold), QX::text, card_));
    if (!spec_.body.isEmpty()) lay->addWidget(plainLabel(spec_.body, QX::font(14), QX::muted, card_));
    for (const QString& line : spec_.lines) lay->addWidget(plainLabel(line, QX::font(13.5), QX::text, card_));
    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    row->addStretch(1);
    no_ = textButton(spec_.noLabel, spec_.noTone, card_);
    yes_ = textButton(spec_.yesLabel, spec_.yesTone, card_);
    row->addWidget(spec_.noFirst ? no_ : yes_);
    row->addWidget(spec_.noFirst ? yes_ : no_);
    lay->addSpacing(4);
    lay->addLayout(row);
    connect(static_cast<QPushButton*>(no_), &QPushButton::clicked, this, [this] { finish(false); });
    connect(static_cast<QPushButton*>(yes_), &QPushButton::clicked, this, [this] { finish(true); });

    focusBefore_ = QApplication::focusWidget();
    window->installEventFilter(this);
    qApp->installEventFilter(this);
    place();
    raise();
    show();
    (spec_.focusNo ? no_ : yes_)->setFocus(Qt::OtherFocusReason);
}

ConfirmDialog::~ConfirmDialog() {
    qApp->removeEventFilter(this);
    if (!done_) {
        done_ = true;
        if (auto a = std::move(answer_)) a(false);
    }
}

void ConfirmDialog::place() {
    QWidget* w = parentWidget();
    setGeometry(w->rect());
    const int cw = std::min(400, std::max(200, w->width() - 48));
    card_->setFixedWidth(cw);
    card_->adjustSize();
    const QSize s = card_->sizeHint().expandedTo(QSize(cw, 0));
    card_->setGeometry((width() - cw) / 2, std::max(12, (height() - s.height()) / 2), cw, s.height());
}

void ConfirmDialog::finish(bool yes) {
    if (done_) return;
    done_ = true;
    qApp->removeEventFilter(this);
    hide();
    if (focusBefore_) focusBefore_->setFocus(Qt::OtherFocusReason);
    auto a = std::move(answer_);
    deleteLater();
    if (a) a(yes);
}

void ConfirmDialog::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, 138));  // the barrier: black at 54 %
}

void ConfirmDialog::mousePressEvent(QMouseEvent* e) {
    if (!card_->geometry().contains(e->position().toPoint())) finish(false);
    e->accept();
}

void ConfirmDialog::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape || e->key() == Qt::Key_Back) {
        finish(false);
        return;
    }
    QWidget::keyPressEvent(e);
}

bool ConfirmDialog::eventFilter(QObject* watched, QEvent* e) {
    if (watched == parentWidget() && e->type() == QEvent::Resize) place();
    // Keyboard input stays inside the dialog while it is open.
    if (!done_ && (e->type() == QEvent::KeyPress || e->type() == QEvent::ShortcutOverride)) {
        auto* target = qobject_cast<QWidget*>(watched);
        if (target && target->window() == parentWidget()->window() && target != this && !isAncestorOf(target)) {
            if (e->type() == QEvent::KeyPress) {
                auto* k = static_cast<QKeyEvent*>(e);
                if (k->key() == Qt::Key_Escape) finish(false);
                else (spec_.focusNo ? no_ : yes_)->setFocus(Qt::OtherFocusReason);
            }
            return true;
        }
    }
    return QWidget::eventFilter(watched, e);
}

}  // namespace detail

void askConfirm(QWidget* context, ConfirmSpec spec, std::function<void(bool)> answer) {
    QWidget* window = windowOf(context);
    if (!window) {
        if (answer) answer(false);
        return;
    }
    new detail::ConfirmDialog(window, std::move(spec), std::move(answer));
}

Task<bool> confirm(QWidget* context, ConfirmSpec spec) {
    Deferred<bool> result;
    askConfirm(context, std::move(spec), [result](bool yes) mutable { result.resolve(yes); });
    const bool yes = co_await result;
    co_return yes;
}

}  // namespace qx
