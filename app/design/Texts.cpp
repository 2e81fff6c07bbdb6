#include "app/design/Texts.h"

#include "app/core/i18n/Translate.h"

#include <QLabel>

namespace qx {

QString qs(std::string_view utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }

QString trq(std::string_view key) { return qs(qx::tr(key)); }

QLabel* plainLabel(const QString& text, const QFont& font, const QColor& color, bool wrap, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    l->setFont(font);
    l->setWordWrap(wrap);
    setLabelColor(l, color);
    return l;
}

void setLabelColor(QLabel* label, const QColor& color) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
}

int ownTextOrder(const QString& text) {
    return static_cast<int>(Qt::AlignAbsolute) |
           (text.isRightToLeft() ? static_cast<int>(Qt::TextForceRightToLeft) : static_cast<int>(Qt::TextForceLeftToRight));
}

}  // namespace qx

#include <QPainter>

namespace qx {

ElidedText::ElidedText(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
    : QWidget(parent), text_(text), font_(font), color_(color) {
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ElidedText::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    updateGeometry();
    update();
}

void ElidedText::setColor(const QColor& color) {
    color_ = color;
    update();
}

QString ElidedText::shown() const { return QFontMetrics(font_).elidedText(text_, Qt::ElideRight, width()); }

QSize ElidedText::sizeHint() const {
    const QFontMetrics fm(font_);
    return {fm.horizontalAdvance(text_) + 2, fm.height()};
}

QSize ElidedText::minimumSizeHint() const { return {0, QFontMetrics(font_).height()}; }

void ElidedText::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setFont(font_);
    p.setPen(color_);
    const Qt::Alignment h = layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft;
    p.drawText(rect(), static_cast<int>(h | Qt::AlignVCenter) | ownTextOrder(text_), shown());
}

}  // namespace qx
