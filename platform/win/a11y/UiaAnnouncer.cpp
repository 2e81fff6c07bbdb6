#include "platform/win/a11y/UiaAnnouncer.h"

#include <QAccessible>
#include <QString>

namespace qx::win {

bool UiaAnnouncer::spoken(const Announcement& a) {
    if (a.text.empty()) return false;
    switch (a.kind) {
        case Announcement::Kind::alert: return true;
        case Announcement::Kind::name: return a.live || a.focused;
        case Announcement::Kind::selected: return a.focused;
        case Announcement::Kind::unselected: return false;  // the newly selected one says it
    }
    return false;
}

void UiaAnnouncer::announce(QObject* source, const Announcement& a) {
    // Inactive until a UI Automation client asked the window for its tree.
    if (!source || !QAccessible::isActive() || !spoken(a)) return;
    QAccessibleValueChangeEvent e(source, QString::fromUtf8(a.text.data(), static_cast<qsizetype>(a.text.size())));
    QAccessible::updateAccessibility(&e);
}

}  // namespace qx::win
