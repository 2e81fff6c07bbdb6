#include "app/main/AppWiring.h"

#include "base/async/Combinators.h"
#include "app/core/i18n/Languages.h"
#include "app/core/state/AppState.h"
#include "app/core/state/RealAdapters.h"
#include "app/core/store/DeviceMeta.h"
#include "app/features/account/AccountScreen.h"
#include "app/features/account/GameModeScreen.h"
#include "app/features/auth/LoginScreen.h"
#include "app/features/browser/OpenBrowser.h"
#include "app/features/home/ConnectScreen.h"
#include "app/features/servers/ServersScreen.h"
#include "app/features/shell/HomeShell.h"
#include "app/features/update/AppUpdater.h"
#include "app/features/update/ForceUpdateScreen.h"
#include "app/features/update/UpdateDialog.h"
#include "app/main/AppStateBootSession.h"
#include "app/main/NetProbe.h"

namespace qx {

ApiIdentity startupIdentity() {
    ApiIdentity id;
    id.appVersion = [] { return gAppVersion; };
    id.deviceName = [] { return gDeviceName; };
    id.deviceType = [] { return gDeviceType; };
    id.lang = [] { return std::string(gLang()); };
    return id;
}

namespace {
// Without a real backend client nothing is uploaded (the batches stay queued).
Task<bool> noUpload(std::vector<WinTelemetry::Event>) { co_return false; }
}  // namespace

Task<std::shared_ptr<BootSession>> bootSession(AppDeps deps) {
    // The backend client made by the boot is kept for the telemetry upload.
    auto client = std::make_shared<Api*>(nullptr);
    auto make = deps.makeApi;
    deps.makeApi = [make, client](SecureTokenStore::Ptr store) {
        std::unique_ptr<AppBackend> backend = make(std::move(store));
        if (auto* real = dynamic_cast<ApiBackend*>(backend.get())) *client = &real->api();
        return backend;
    };
    AppState* state = co_await AppState::boot(std::move(deps));
    Api* api = *client;
    WinTelemetry::Sender sender = noUpload;
    if (api) sender = [api](std::vector<WinTelemetry::Event> events) { return api->collectEvents(std::move(events)); };
    co_return std::make_shared<AppStateBootSession>(*state, std::move(sender));
}

namespace {

QWidget* homeShell(BootSession& session, UrlLauncher* launcher, ProcessRunner* runner) {
    AppState& state = *session.appState();
    BootSession* s = &session;
    HomeShellDeps d;
    d.onLogout = [s] { spawn(s->logout(), "logout"); };
    ConnectBinding connect = connectBinding(state);
    d.tabs[HomeShell::kConnect] = [connect](HomeShell& shell) -> QWidget* {
        HomeShell* sh = &shell;
        return new ConnectScreen(connect, [sh] { sh->selectTab(HomeShell::kServers); });
    };
    ServersBinding servers = serversBinding(state);
    d.tabs[HomeShell::kServers] = [servers](HomeShell& shell) -> QWidget* {
        HomeShell* sh = &shell;
        return new ServersScreen(servers, [sh] { sh->selectTab(HomeShell::kConnect); });
    };
    AccountBinding account = accountBinding(state, runner, launcher);
    d.tabs[HomeShell::kAccount] = [account](HomeShell& shell) -> QWidget* {
        AccountBinding b = account;
        b.onLogout = shell.onLogout();
        return new AccountScreen(std::move(b));
    };
    d.openBrowser = [](QWidget* context) { openBrowser(context); };
    d.maybeShowWinUpdate = [](QWidget* context) { spawn(maybeShowWinUpdate(context), "update check"); };
    d.notifier = state.notifier();
    d.clock = &state.clock();
    return new HomeShell(std::move(d));
}

}  // namespace

BootApp::Screens appScreens(UrlLauncher* launcher, ProcessRunner* runner) {
    auto first = [launcher, runner](FirstScreen screen, BootSession& session) -> QWidget* {
        AppState* state = session.appState();
        if (!state) return nullptr;
        switch (screen) {
            case FirstScreen::forceUpdate: return new ForceUpdateScreen(forceUpdateBinding(*state, launcher));
            case FirstScreen::login: return new LoginScreen(loginBinding(*state, launcher));
            case FirstScreen::home: return homeShell(session, launcher, runner);
            case FirstScreen::splash: return nullptr;
        }
        return nullptr;
    };
    // Every page the desktop's open-page hook can ask for (the tray flyout's game tile).
    std::map<std::string, BootApp::NamedPage> pages;
    pages["game"] = {"GameModeScreen", [launcher, runner](BootSession& session) -> QWidget* {
                         AppState* state = session.appState();
                         return state ? new GameModeScreen(accountBinding(*state, runner, launcher)) : nullptr;
                     }};
    return BootApp::Screens(std::move(first), std::move(pages));
}

BootDeps appBootDeps(ProcessRunner& runner) {
    BootDeps d;
    ProcessRunner* r = &runner;
    d.boot = [r] { return bootSession(realAppDeps(*r, startupIdentity())); };
    d.probe = [] { return anyAnswers(netProbeAddresses(), qtNetPing(Clock::instance())); };
    d.canUpdate = appCanUpdate;
    return d;
}

}  // namespace qx
