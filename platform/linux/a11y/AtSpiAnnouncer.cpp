#include "platform/linux/a11y/AtSpiAnnouncer.h"

#include <QAccessible>

namespace qx {

void AtSpiAnnouncer::announce(QObject* source, const Announcement& a) {
    if (!source || !QAccessible::isActive()) return;
    switch (a.kind) {
        case Announcement::Kind::alert: {
            QAccessibleEvent e(source, QAccessible::Alert);
            QAccessible::updateAccessibility(&e);
            return;
        }
        case Announcement::Kind::name: {
            QAccessibleEvent e(source, QAccessible::NameChanged);
            QAccessible::updateAccessibility(&e);
            return;
        }
        case Announcement::Kind::selected:
        case Announcement::Kind::unselected: {
            QAccessible::State changed;
            changed.selected = true;
            QAccessibleStateChangeEvent e(source, changed);
            QAccessible::updateAccessibility(&e);
            return;
        }
    }
}

}  // namespace qx
