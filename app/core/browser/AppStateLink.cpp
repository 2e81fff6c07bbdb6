// The browser's only contact with AppState's members: keep it here.
#include "app/core/browser/AppLink.h"

#include "base/async/Combinators.h"
#include "app/core/state/AppState.h"

namespace qx::browser {

VpnConn AppStateLink::conn() const { return s_.conn(); }
// The number to hand to connectStillWanted() later: read it after beginConnecting() and keep it
// across the wait for a server.
int AppStateLink::gen() const { return s_.gen(); }
std::string AppStateLink::browserHome() const { return s_.browserHome(); }
bool AppStateLink::adBlock() const { return s_.adBlock(); }
bool AppStateLink::canUseAdBlock() const { return s_.canUseAdBlock(); }
std::vector<std::string> AppStateLink::adblockUrls() const { return s_.adblockUrls(); }
void AppStateLink::beginConnecting() { s_.beginConnecting(); }
Task<std::optional<ServerModel>> AppStateLink::pickBestServer() { return s_.pickBestServer(); }
bool AppStateLink::connectStillWanted(int gen) { return s_.connectStillWanted(gen); }
// The state's connect is a task; spawn() runs it detached, so this call returns without its result
// and the attempt does not depend on the browser page staying open.
void AppStateLink::connect(ServerModel server) { spawn(s_.connect(std::move(server)), "browser connect"); }
void AppStateLink::abortConnecting(std::string message) { s_.abortConnecting(std::move(message)); }
// Pass the id to unlisten() before anything that onChange captures goes away.
std::uint64_t AppStateLink::listen(std::function<void()> onChange) { return s_.addListener(std::move(onChange)); }
void AppStateLink::unlisten(std::uint64_t id) { s_.removeListener(id); }

}  // namespace qx::browser
