#include "platform/ports/Announcer.h"

namespace qx {

namespace {
struct Silent final : Announcer {
    void announce(QObject*, const Announcement&) override {}
};
Silent gSilentAnnouncer;
Announcer* gAnnouncer = &gSilentAnnouncer;
}  // namespace

Announcer& Announcer::instance() { return *gAnnouncer; }
void Announcer::setInstance(Announcer* announcer) { gAnnouncer = announcer ? announcer : &gSilentAnnouncer; }

}  // namespace qx
