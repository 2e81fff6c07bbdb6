// The factory and its start-up steps, the resume hook and the remote
// configuration (read here, kept by the routing and settings part). Adoption of a
// running tunnel and the stored connection record are the connection machine's.
#include "app/core/api/ApiConfig.h"
#include "app/core/api/ApiException.h"
#include "base/log/DebugLog.h"
#include "app/core/state/AppState.h"
#include "app/core/state/AppStateText.h"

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
    if (self->tunnel()) self->_quiet(self->tunnel()->refreshStage());

    // 12. Session.
    co_await self->_bootSession();
    co_return self;
}

Task<void> AppState::_bootSettings() {
    co_await routing_.restore();
    catalogue_.setRecentIds(co_await store()->getRecentServers());
    co_await machine_.restore();
}

Task<void> AppState::_bootSession() {
    const bool signedIn = co_await session_.restore();
    if (signedIn) _startAfterSignIn();
}

void AppState::_startAfterSignIn() {
    _quiet(loadServers());
    _quiet(loadGeo());
}

// ---- Resume ----

void AppState::khiResumeApi() { api()->nghiHuuKetNoi(); }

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
