#include "app/design/QXField.h"

#include "app/design/QX.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QValidator>

namespace qx {

namespace {

constexpr double kFieldRadius = 13;
constexpr int kIconPx = 20;

// Keeps only the digits of what was typed or pasted, as a digits-only input filter does.
class DigitsOnly final : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int& pos) const override {
        QString kept;
        int newPos = 0;
        for (int i = 0; i < input.size(); ++i) {
            const QChar c = input.at(i);
            if (c >= u'0' && c <= u'9') {
                kept += c;
                if (i < pos) ++newPos;
            }
        }
        input = kept;
        pos = newPos;
        return Acceptable;
    }
};

}  // namespace

QXField::QXField(Options o, QWidget* parent)
    : QWidget(parent),
      edit_(new QLineEdit(this)),
      icon_(o.icon),
      numeric_(o.numeric),
      autofocus_(o.autofocus),
      onChanged_(std::move(o.onChanged)),
      onSubmitted_(std::move(o.onSubmitted)) {
    auto* lay = new QHBoxLayout(this);
    lay->setContentsMargins(icon_ ? 14 + kIconPx + 10 : 16, 0, 14, 0);
    lay->addWidget(edit_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(52);

    edit_->setFrame(false);
    edit_->setPlaceholderText(o.hint);
    edit_->setAccessibleName(o.hint);  // the hint is the field's only label
    fitFont();
    edit_->setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette pal = edit_->palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Text, QX::color(QX::text));
    pal.setColor(QPalette::PlaceholderText, QX::color(QX::muted));
    pal.setColor(QPalette::Highlight, QX::withOpacity(QX::accent, 0.35));
    pal.setColor(QPalette::HighlightedText, QX::color(QX::text));
    edit_->setPalette(pal);
    edit_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0; }"));
    edit_->setContextMenuPolicy(Qt::DefaultContextMenu);
    if (numeric_) {
        edit_->setValidator(new DigitsOnly(edit_));
        edit_->setInputMethodHints(Qt::ImhDigitsOnly);
    } else {
        edit_->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    }
    edit_->installEventFilter(this);
    connect(edit_, &QLineEdit::textChanged, this, [this](const QString& t) {
        fitFont();
        if (onChanged_) onChanged_(t);
    });
    connect(edit_, &QLineEdit::returnPressed, this, [this] {
        if (onSubmitted_) onSubmitted_(edit_->text());
    });
    setFieldEnabled(o.enabled);
}

QString QXField::text() const { return edit_->text(); }
void QXField::setText(const QString& text) { edit_->setText(text); }
QString QXField::hint() const { return edit_->placeholderText(); }

void QXField::setHint(const QString& hint) {
    if (edit_->placeholderText() != hint) edit_->setPlaceholderText(hint);
    if (edit_->accessibleName() != hint) edit_->setAccessibleName(hint);
}

void QXField::fitFont() {
    const int px = edit_->text().isEmpty() ? 14 : 15;
    if (edit_->font().pixelSize() != px) edit_->setFont(QX::font(px));
}

void QXField::setFieldEnabled(bool enabled) {
    edit_->setEnabled(enabled);
    update();
}

QSize QXField::sizeHint() const { return {240, 52}; }

void QXField::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    if (autofocus_ && !autofocused_) {
        autofocused_ = true;
        QPointer<QLineEdit> edit(edit_);
        QTimer::singleShot(0, edit_, [edit] {
            if (edit) edit->setFocus(Qt::OtherFocusReason);
        });
    }
}

bool QXField::eventFilter(QObject* watched, QEvent* e) {
    if (watched == edit_ && (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut)) {
        focused_ = e->type() == QEvent::FocusIn;
        update();
    }
    return QWidget::eventFilter(watched, e);
}

void QXField::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool focused = focused_;
    const double bw = focused ? 1.4 : 1.0;
    p.setPen(QPen(QX::color(focused ? QX::accent : QX::hairline), bw));
    p.setBrush(QX::color(QX::cardFill));
    p.drawRoundedRect(QRectF(rect()).adjusted(bw / 2, bw / 2, -bw / 2, -bw / 2), kFieldRadius, kFieldRadius);
    if (icon_) drawIcon(p, QRectF(14, (height() - kIconPx) / 2.0, kIconPx, kIconPx), *icon_, QX::color(QX::muted), kIconPx);
}

}  // namespace qx
