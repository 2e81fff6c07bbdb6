#pragma once
// Announcements as Narrator and NVDA hear them: a UI Automation notification
// with the text. Qt 6.4's UI Automation backend drops name and selection
// changes (it raises them for combo boxes and check boxes only) and turns an
// alert into a sound; what it does turn into UiaRaiseNotificationEvent, on the
// element's own provider, is a value change whose value is a string. So the
// text goes out as such a change, for what a reader would have spoken itself:
// an alert, a status line, and a change of the focused element.
#include "platform/ports/Announcer.h"

namespace qx::win {

class UiaAnnouncer final : public Announcer {
public:
    void announce(QObject* source, const Announcement& a) override;
    // Whether a reads out at all (a change away from the focus is only in the tree).
    static bool spoken(const Announcement& a);
};

}  // namespace qx::win
