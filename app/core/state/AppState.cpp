// The observable model: its parts, listeners and notifications.
#include "app/core/state/AppState.h"

namespace qx {

const char* toString(VpnConn c) {
    switch (c) {
        case VpnConn::off: return "off";
        case VpnConn::connecting: return "connecting";
        case VpnConn::on: return "on";
        case VpnConn::disconnecting: return "disconnecting";
    }
    return "?";
}

// Members initialise in declaration order, so machine_ comes first: makeTunnel is called on the
// parameter before deps is moved into deps_, and _machineLinks() runs while the other members do
// not exist yet.
AppState::AppState(AppDeps deps, std::unique_ptr<AppBackend> apiClient, SecureTokenStore::Ptr settings)
    : machine_(_machineLinks(), deps.makeTunnel ? deps.makeTunnel() : nullptr),
      deps_(std::move(deps)),
      clock_(deps_.clock ? deps_.clock : &Clock::instance()),
      random_(deps_.random ? deps_.random : &Random::instance()),
      session_(std::move(apiClient), std::move(settings),
               Session::Ports{clock_, deps_.google.get(), deps_.googleServerClientId, deps_.push.get()},
               [this] { notify(); }),
      routing_(RoutingSettings::Ports{clock_, session_.api(), session_.store(), deps_.probes.get(),
                                      deps_.telemetry.get(), deps_.deviceLang},
               [this] { return machine_.gen(); }, [this] { notify(); }),
      notifier_(std::make_unique<AppStateNotifier>(this)),
      catalogue_(_catalogueLinks()) {
    BackendHooks hooks;
    // The hooks capture the store handle, not this.
    auto st = store();
    hooks.readServersCache = [st]() { return st->getServersCache(); };
    hooks.saveServersCache = [st](std::string json) { return st->saveServersCache(std::move(json)); };
    if (api()) api()->setHooks(std::move(hooks));
}

// The machine is shut down while the members it is linked to still exist; being declared first, it
// is destroyed last. Pending timers are then cancelled so that no callback runs on a destroyed
// state.
AppState::~AppState() {
    machine_.shutdown();
    for (TimerId t : later_) clock_->cancel(t);
}

void AppState::_later(std::int64_t ms, std::function<void()> fn) {
    // Forgets timers that have finished, so the list does not grow with each call.
    std::erase_if(later_, [this](TimerId t) { return !clock_->isActive(t); });
    later_.push_back(clock_->singleShot(ms, std::move(fn)));
}

AppState::ListenerId AppState::addListener(Listener listener) {
    // Ids start at 1, so 0 is never handed out.
    listeners_.emplace_back(++nextListener_, std::move(listener));
    return nextListener_;
}

void AppState::removeListener(ListenerId id) {
    std::erase_if(listeners_, [id](const auto& p) { return p.first == id; });
}

void AppState::notify() {
    auto copy = listeners_;  // a listener may remove itself
    // Iterating the copy means a listener removed during this round is still called once, and one
    // added waits for the next.
    for (auto& [id, l] : copy)
        if (l) l();
    Q_EMIT notifier_->changed();
}

}  // namespace qx
