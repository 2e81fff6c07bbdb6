#include "platform/ports/Haptics.h"

namespace qx {

namespace {
NoHaptics gNone;
Haptics* gCurrent = &gNone;
}  // namespace

Haptics& Haptics::instance() { return *gCurrent; }
void Haptics::setInstance(Haptics* haptics) { gCurrent = haptics ? haptics : &gNone; }

}  // namespace qx
