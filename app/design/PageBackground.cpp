#include "app/design/PageBackground.h"

#include <QLinearGradient>
#include <QPainter>

namespace qx {

void paintPageGradient(QPainter& p, const QRect& area) {
    QLinearGradient g(0, area.top(), 0, area.bottom() + 1);
    g.setColorAt(0, QColor::fromRgba(0xFF0C1426));
    g.setColorAt(1, QColor::fromRgba(0xFF070D1A));
    p.fillRect(area, g);
}

}  // namespace qx
