#pragma once
// The screens' page background: a vertical gradient from 0xFF0C1426 at the top
// to 0xFF070D1A at the bottom.
#include <QRect>

class QPainter;

namespace qx {

void paintPageGradient(QPainter& p, const QRect& area);

}  // namespace qx
