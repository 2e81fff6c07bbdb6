#include "platform/linux/desktop/QtDisplayList.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

namespace qx {

namespace {
Rect rectOf(const QRect& r) { return {double(r.x()), double(r.y()), double(r.width()), double(r.height())}; }

Display displayOf(QScreen* s) {
    return {s->name().toStdString(), s->model().toStdString(),
            rectOf(s->geometry()), rectOf(s->availableGeometry()), 1.0};
}
}  // namespace

Task<std::vector<Display>> QtDisplayList::displays() {
    std::vector<Display> out;
    QScreen* primary = QGuiApplication::primaryScreen();
    if (primary) out.push_back(displayOf(primary));
    for (QScreen* s : QGuiApplication::screens())
        if (s != primary) out.push_back(displayOf(s));
    co_return out;
}

Task<Display> QtDisplayList::primaryDisplay() {
    QScreen* primary = QGuiApplication::primaryScreen();
    Display d;
    if (primary) d = displayOf(primary);
    co_return d;
}

Task<Point> QtDisplayList::cursorScreenPoint() {
    const QPoint p = QCursor::pos();
    co_return Point{double(p.x()), double(p.y())};
}

}  // namespace qx
