#pragma once
// Plain text laid out in lines of a given width with an explicit line height, for
// views that paint their texts themselves (toasts, dialogs). Never rich text.
#include <QFont>
#include <QString>
#include <QStringList>

class QPainter;
class QRectF;

namespace qx {

struct TextBlock {
    QStringList lines;
    double lineHeight = 0;
    double height() const { return lineHeight * lines.size(); }
};

// Wraps text at word boundaries (and at its line breaks) to width; maxLines > 0 cuts the last line with an ellipsis.
TextBlock layoutText(const QString& text, const QFont& font, double width, double lineHeightFactor = 1.2,
                     int maxLines = 0);
// Paints the block from top-left, each line aligned by align (left, centre or right) within width.
void paintText(QPainter& p, const TextBlock& block, const QFont& font, const QPointF& topLeft, double width,
               Qt::Alignment align = Qt::AlignLeft);

}  // namespace qx
