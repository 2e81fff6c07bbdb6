/*
 * Fails its calls from inside the Task: the unreachable co_return makes each method a coroutine,
 * so the error is raised at the co_await, where the analytics front drops it.
 */
#include "app/core/telemetry/FirebaseAnalytics.h"

#include <stdexcept>

namespace qx {

namespace {
[[noreturn]] void unavailable() { throw std::runtime_error("Firebase Analytics is not available in this build"); }
}  // namespace

Task<void> UnavailableFirebaseAnalytics::logEvent(std::string, EventParams) {
    unavailable();
    co_return;
}
Task<void> UnavailableFirebaseAnalytics::logScreenView(std::string, std::string) {
    unavailable();
    co_return;
}
Task<void> UnavailableFirebaseAnalytics::logLogin(std::string) {
    unavailable();
    co_return;
}
Task<void> UnavailableFirebaseAnalytics::setUserProperty(std::string, std::string) {
    unavailable();
    co_return;
}

}  // namespace qx
