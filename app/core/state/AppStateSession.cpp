#include "app/core/state/AppState.h"

namespace qx {

void AppState::stopProfileWatch() {
    if (profileTimer) clock_->cancel(profileTimer);
    profileTimer = 0;
}

}  // namespace qx
