#include "app/design/TextBlock.h"
#include "app/design/Texts.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

namespace qx {

TextBlock layoutText(const QString& text, const QFont& font, double width, double lineHeightFactor, int maxLines) {
    TextBlock b;
    const QFontMetricsF fm(font);
    b.lineHeight = std::max(fm.height(), font.pixelSize() > 0 ? font.pixelSize() * lineHeightFactor
                                                             : font.pointSizeF() / 0.75 * lineHeightFactor);
    const QStringList paras = text.split(QLatin1Char('\n'));
    for (const QString& para : paras) {
        if (para.isEmpty()) {
            b.lines << QString();
            continue;
        }
        QTextLayout layout(para, font);
        QTextOption opt;
        opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(opt);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(std::max(1.0, width));
            b.lines << para.mid(line.textStart(), line.textLength()).trimmed();
        }
        layout.endLayout();
    }
    if (maxLines > 0 && b.lines.size() > maxLines) {
        QString last = b.lines.mid(maxLines - 1).join(QLatin1Char(' '));
        b.lines = b.lines.mid(0, maxLines - 1);
        b.lines << fm.elidedText(last, Qt::ElideRight, width);
    }
    return b;
}

void paintText(QPainter& p, const TextBlock& block, const QFont& font, const QPointF& topLeft, double width,
               Qt::Alignment align) {
    p.save();
    p.setFont(font);
    const QFontMetricsF fm(font);
    const double lead = (block.lineHeight - fm.height()) / 2;
    double y = topLeft.y();
    for (const QString& line : block.lines) {
        const QRectF r(topLeft.x(), y + lead, width, fm.height());
        p.drawText(r, static_cast<int>((align & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter) | Qt::TextSingleLine |
                       ownTextOrder(line),
                   line);
        y += block.lineHeight;
    }
    p.restore();
}

}  // namespace qx
