#include "app/core/state/AppState.h"

#include "app/core/i18n/TextFold.h"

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

AppState::AppState(AppDeps deps, std::unique_ptr<AppBackend> apiClient, SecureTokenStore::Ptr settings)
    : deps_(std::move(deps)),
      clock_(deps_.clock ? deps_.clock : &Clock::instance()),
      random_(deps_.random ? deps_.random : &Random::instance()),
      session_(std::move(apiClient), std::move(settings),
               Session::Ports{clock_, deps_.google.get(), deps_.googleServerClientId, deps_.push.get()},
               [this] { notify(); }),
      routing_(RoutingSettings::Ports{clock_, session_.api(), session_.store(), deps_.probes.get(),
                                      deps_.telemetry.get(), deps_.deviceLang},
               [this] { return machine_.gen_; }, [this] { notify(); }),
      notifier_(std::make_unique<AppStateNotifier>(this)),
      catalogue_(_catalogueLinks()) {
    if (deps_.makeTunnel) machine_.tunnel_ = deps_.makeTunnel();
    BackendHooks hooks;
    auto st = store();
    hooks.readServersCache = [st]() { return st->getServersCache(); };
    hooks.saveServersCache = [st](std::string json) { return st->saveServersCache(std::move(json)); };
    if (api()) api()->setHooks(std::move(hooks));
}

AppState::~AppState() {
    if (machine_.tunnel_ && machine_.stageListening_) machine_.tunnel_->stage().disconnect(machine_.stageSub_);
    for (TimerId t : {machine_.progressTimer_, machine_.connectTimer_, machine_.healthTimer_, machine_.keepRetryTimer_})
        if (t) clock_->cancel(t);
    for (TimerId t : later_) clock_->cancel(t);
}

void AppState::_later(std::int64_t ms, std::function<void()> fn) {
    std::erase_if(later_, [this](TimerId t) { return !clock_->isActive(t); });
    later_.push_back(clock_->singleShot(ms, std::move(fn)));
}

AppState::ListenerId AppState::addListener(Listener listener) {
    listeners_.emplace_back(++nextListener_, std::move(listener));
    return nextListener_;
}

void AppState::removeListener(ListenerId id) {
    std::erase_if(listeners_, [id](const auto& p) { return p.first == id; });
}

void AppState::notify() {
    auto copy = listeners_;  // a listener may remove itself
    for (auto& [id, l] : copy)
        if (l) l();
    Q_EMIT notifier_->changed();
}

std::string countryFlag(const std::string& code) {
    std::string c;
    std::size_t b = code.find_first_not_of(" \t\r\n\f\v");
    std::size_t e = code.find_last_not_of(" \t\r\n\f\v");
    if (b != std::string::npos) c = code.substr(b, e - b + 1);
    for (char& ch : c) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    auto utf8 = [](char32_t cp) {
        std::string out;
        appendUtf8(cp, out);
        return out;
    };
    // Two characters; a non-ASCII byte means the text is not two characters.
    if (c.size() != 2 || static_cast<unsigned char>(c[0]) >= 0x80 || static_cast<unsigned char>(c[1]) >= 0x80)
        return utf8(0x1F6E1);
    return utf8(static_cast<char32_t>(c[0]) + 127397) + utf8(static_cast<char32_t>(c[1]) + 127397);
}

}  // namespace qx
