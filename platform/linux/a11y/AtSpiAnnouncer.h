#pragma once
// Announcements as Qt's AT-SPI bridge carries them: an alert event, a name
// change, a change of the selected state, on the element itself. Orca decides
// what of it to speak (it reads a name change of the focused element, an alert
// at once).
#include "platform/ports/Announcer.h"

namespace qx {

class AtSpiAnnouncer final : public Announcer {
public:
    void announce(QObject* source, const Announcement& a) override;
};

}  // namespace qx
