/*
 * Makes both Firebase calls fail with MissingPluginException.
 */
#include "app/core/startup/StandIns.h"

#include <stdexcept>

namespace qx {

Task<void> UnavailableFirebaseCore::initializeApp() {
    throw MissingPluginException("Firebase is unavailable in this build");
    // Never reached, but its presence makes this a coroutine, so the throw happens inside the
    // Task.
    co_return;
}

void UnavailableCrashlytics::recordError(const std::string&, const std::string&, bool) {
    throw MissingPluginException("Firebase Crashlytics is unavailable in this build");
}

}  // namespace qx
