#include "app/main/AppStateBootSession.h"

#include "app/core/state/AppState.h"

namespace qx {

VpnConn AppStateBootSession::conn() const { return s_.conn(); }
bool AppStateBootSession::autoConnect() const { return s_.autoConnect(); }
bool AppStateBootSession::mustUpdate() const { return s_.mustUpdate(); }
bool AppStateBootSession::loggedIn() const { return s_.loggedIn(); }
std::string AppStateBootSession::winProto() const { return s_.winProto(); }
std::uint64_t AppStateBootSession::addListener(std::function<void()> l) { return s_.addListener(std::move(l)); }
void AppStateBootSession::removeListener(std::uint64_t id) { s_.removeListener(id); }
void AppStateBootSession::setShowWindow(std::function<void()> show) { s_.setOnShowWindow(std::move(show)); }
Task<void> AppStateBootSession::quickConnect() { return s_.quickConnect("tray"); }
Task<void> AppStateBootSession::disconnect() { return s_.disconnect(); }
Task<void> AppStateBootSession::setAutoConnectWin(bool on) { return s_.setAutoConnectWin(on); }
Task<void> AppStateBootSession::logout() { return s_.logout(); }
Task<void> AppStateBootSession::registerFcm() { return s_.registerFcm(); }
Task<void> AppStateBootSession::maybeAutoConnectOnBoot() { return s_.maybeAutoConnectOnBoot(); }
void AppStateBootSession::startProfileWatch() { s_.startProfileWatch(); }
void AppStateBootSession::stopProfileWatch() { s_.stopProfileWatch(); }
void AppStateBootSession::startHealthWatch() { s_.startHealthWatch(); }
void AppStateBootSession::khiResumeApi() { s_.khiResumeApi(); }
Task<void> AppStateBootSession::resyncStage() { return s_.resyncStage(); }

}  // namespace qx
