#pragma once
// Small text helpers of the screens: UTF-8 to QString, translated texts as
// QString, and plain-text labels (outside text is never read as rich text).
#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

#include <string_view>

class QLabel;
class QWidget;

namespace qx {

QString qs(std::string_view utf8);
// qx::tr(key) as a QString.
QString trq(std::string_view key);
// A label that shows text as plain text in font and colour; wrap lets it break lines.
QLabel* plainLabel(const QString& text, const QFont& font, const QColor& color, bool wrap = false,
                   QWidget* parent = nullptr);
void setLabelColor(QLabel* label, const QColor& color);
// Flags for QPainter::drawText that order a text as a QLabel orders it, in the
// direction of its first strong letter (so "VPN" keeps its side in an Arabic
// line, and an Arabic name its order in a Latin one), and that keep the given
// horizontal alignment as it stands (left is left).
int ownTextOrder(const QString& text);

}  // namespace qx

namespace qx {

// One line of plain text, cut with an ellipsis when it does not fit.
class ElidedText : public QWidget {
    Q_OBJECT
public:
    ElidedText(const QString& text, const QFont& font, const QColor& color, QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return text_; }
    void setColor(const QColor& color);
    // What is drawn at the current width.
    QString shown() const;
    const QFont& textFont() const { return font_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString text_;
    QFont font_;
    QColor color_;
};

}  // namespace qx
