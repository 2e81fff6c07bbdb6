#include "app/design/ExternalLink.h"

#include "base/async/Combinators.h"
#include "platform/ports/PluginRegistrar.h"
#include "platform/ports/UrlLauncher.h"

namespace qx {

namespace {
Task<void> launchQuietly(UrlLauncher* launcher, std::string url) {
    try {
        co_await launcher->launch(std::move(url));
    } catch (...) {
    }
}
}  // namespace

UrlLauncher* urlLauncher() { return PluginRegistrar::instance().find<UrlLauncher>(plugin_names::kUrlLauncher); }

void openExternal(UrlLauncher* launcher, std::string url) {
    if (!launcher || url.empty()) return;
    spawn(launchQuietly(launcher, std::move(url)), "open url");
}

}  // namespace qx
