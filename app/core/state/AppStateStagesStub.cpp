// Temporary stand-ins until the connection code lands; delete this file then.
#include "app/core/state/AppState.h"

namespace qx {

Task<void> AppState::onStage(TunnelStage) { co_return; }
void AppState::_endHealthRecovery() { recovering = false; }

}  // namespace qx
