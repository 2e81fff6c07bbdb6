// The factory and its start-up steps, adoption of a running tunnel, the resume
// check, the stored connection record and the remote configuration (read here,
// kept by the routing and settings part).
#include "app/core/api/ApiConfig.h"
#include "app/core/api/ApiException.h"
#include "app/core/log/DebugLog.h"
#include "app/core/state/AppState.h"
#include "app/core/state/AppStateText.h"

#include <cmath>

namespace qx {

using namespace state_text;
using Json = nlohmann::json;

namespace {

// Stands in when the store cannot be opened: reads give absent, writes fail.
class NoStorage final : public SecureStorage {
public:
    Task<std::optional<std::string>> read(std::string) override {
        throw std::runtime_error("no store");
        co_return std::nullopt;
    }
    Task<void> write(std::string, std::string) override {
        throw std::runtime_error("no store");
        co_return;
    }
    Task<void> remove(std::string) override {
        throw std::runtime_error("no store");
        co_return;
    }
    Task<std::map<std::string, std::string>> readAll() override {
        throw std::runtime_error("no store");
        co_return std::map<std::string, std::string>{};
    }
    Task<void> removeAll() override {
        throw std::runtime_error("no store");
        co_return;
    }
};

Task<void> clearConnQuietly(SecureTokenStore::Ptr store) {
    try {
        co_await store->clearConn();
    } catch (...) {
    }
}

}  // namespace

Task<AppState*> AppState::boot(AppDeps deps) {
    // 1. The store and the stored API host.
    SecureTokenStore::Ptr st;
    try {
        SharedResult<SecureTokenStore::Ptr> open = deps.openStore ? deps.openStore() : SecureTokenStore::shared();
        st = co_await open;
        std::optional<std::string> host = co_await st->getApiHost();
        if (host) {
            const std::string h = trim(*host);
            if (!h.empty()) ApiConfig::setApiHost(h);
        }
    } catch (...) {
    }
    if (!st) st = co_await SecureTokenStore::create(std::make_shared<NoStorage>());

    // 2. The backend client, then the state.
    std::unique_ptr<AppBackend> apiClient = deps.makeApi(st);
    auto* self = new AppState(std::move(deps), std::move(apiClient), st);

    // 3. The backend's hooks.
    BackendHooks hooks;
    hooks.readServersCache = [st]() { return st->getServersCache(); };
    hooks.saveServersCache = [st](std::string json) { return st->saveServersCache(std::move(json)); };
    hooks.onSessionLost = [self]() { return self->handleSessionExpired(); };
    hooks.isAnonymous = [self]() { return self->anonymous(); };
    self->api()->setHooks(std::move(hooks));

    // 4. Language.
    co_await self->routing_.restoreLang();

    // 5.-7. Settings.
    co_await self->_bootSettings();

    // 8.-11. Configuration, stages, adoption, the tunnel's real state.
    self->_quiet(self->loadAppConfig());
    self->listenStage();
    co_await self->nhanHamLucMo();
    if (self->machine_.tunnel_) self->_quiet(self->machine_.tunnel_->refreshStage());

    // 12. Session.
    co_await self->_bootSession();
    co_return self;
}

Task<void> AppState::_bootSettings() {
    co_await routing_.restore();
    catalogue_.setRecentIds(co_await store()->getRecentServers());
    machine_.firstConnDone_ = co_await store()->getFirstConn();
}

Task<void> AppState::_bootSession() {
    const bool signedIn = co_await session_.restore();
    if (signedIn) _startAfterSignIn();
}

void AppState::_startAfterSignIn() {
    _quiet(loadServers());
    _quiet(loadGeo());
}

void AppState::listenStage() {
    if (machine_.stageListening_ || !machine_.tunnel_) return;
    machine_.stageListening_ = true;
    machine_.stageSub_ = machine_.tunnel_->stage().connect([this](TunnelStage s) { spawn(onStage(s), "AppState::onStage"); });
}

// ---- Stored connection record ----

AppState::NhanHam AppState::parseNhanHam(const std::optional<std::string>& text) {
    if (!text || text->empty()) return {};
    const Json j = Json::parse(*text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return {};
    const Json& s = member(j, "s");
    if (!s.is_object()) return {};
    NhanHam out;
    out.second = ServerModel::fromJson(s);
    const Json& at = member(j, "at");
    if (at.is_number_integer()) {
        out.first = at.get<std::int64_t>();
    } else if (at.is_number()) {
        const double d = at.get<double>();
        // Truncated; a value no time can have is no time.
        if (std::isfinite(d) && std::fabs(d) < 9.0e15) out.first = static_cast<std::int64_t>(std::trunc(d));
    }
    return out;
}

Task<AppState::NhanHam> AppState::_docNhanHam() {
    std::optional<std::string> text = co_await store()->getConn();
    co_return parseNhanHam(text);
}

void AppState::_apNhanHam(const NhanHam& record) {
    if (record.second) {
        catalogue_.setServer(record.second);
        machine_.connectedAt_ = record.first;
    }
    debugLine("QXNOI nhan ham native proto=wg sv=" + (record.second ? record.second->id : std::string("-")));
}

Task<void> AppState::_persistConn() {
    if (!server() || !machine_.connectedAt_) co_return;
    const std::string text =
        "{\"s\":" + server()->toJson().dump() + ",\"at\":" + std::to_string(*machine_.connectedAt_) + "}";
    try {
        co_await store()->saveConn(text);
    } catch (...) {
    }
}

void AppState::_xoaNhanHam() { clearConnQuietly(store()); }

Task<void> AppState::nhanHamLucMo() {
    try {
        if (!machine_.tunnel_) co_return;
        const bool running = co_await machine_.tunnel_->isConnected();
        if (!running || machine_.conn_ != VpnConn::off) co_return;
        const int g = machine_.gen_;
        NhanHam record = co_await _docNhanHam();
        if (machine_.conn_ != VpnConn::off || machine_.gen_ != g) co_return;
        _apNhanHam(record);
        machine_.conn_ = VpnConn::on;
        notify();
    } catch (...) {
    }
}

// ---- Resume ----

void AppState::khiResumeApi() { api()->nghiHuuKetNoi(); }

Task<void> AppState::resyncStage() {
    if (machine_.conn_ == VpnConn::connecting || machine_.conn_ == VpnConn::disconnecting || !machine_.tunnel_) co_return;
    try {
        co_await machine_.tunnel_->refreshStage();
        const bool running = co_await machine_.tunnel_->isConnected();
        if (running && machine_.conn_ != VpnConn::on) {
            const int g = machine_.gen_;
            NhanHam record = co_await _docNhanHam();
            if (machine_.conn_ != VpnConn::off || machine_.gen_ != g) co_return;
            _apNhanHam(record);
            if (!machine_.connectedAt_) machine_.connectedAt_ = now();
            _endHealthRecovery();
            machine_.conn_ = VpnConn::on;
            notify();
            _quiet(loadGeo());
        } else if (!running && machine_.conn_ == VpnConn::on) {
            machine_.conn_ = VpnConn::off;
            _xoaNhanHam();
            notify();
            _later(600, [this] { _quiet(loadGeo()); });
        }
    } catch (...) {
    }
}

// ---- Remote configuration ----

Task<void> AppState::loadAppConfig() {
    try {
        Json cfg = co_await api()->getAppConfig();
        if (!cfg.is_object() || cfg.empty()) co_return;

        routing_.applyRemoteConfig(cfg);

        const Json& dom = member(member(cfg, "apiDomains"), "windows");
        const std::string domain = dom.is_string() ? lower(trim(dom.get<std::string>())) : std::string();
        const std::string current = ApiConfig::hostChinh();
        if (!domain.empty() && domain != current) {
            // Only a bare host name is taken; anything else leaves the host as it is.
            if (ApiConfig::isBareHost(domain)) {
                ApiConfig::setApiHost(domain);
                co_await store()->saveApiHost(domain);
                notify();
                co_return;
            }
        } else if (domain.empty() && current != ApiConfig::defaultHost()) {
            ApiConfig::setApiHost(ApiConfig::defaultHost());
            co_await store()->saveApiHost(ApiConfig::defaultHost());
        }
        notify();
    } catch (...) {
    }
}

}  // namespace qx
