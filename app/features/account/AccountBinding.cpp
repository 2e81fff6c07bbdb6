#include "app/features/account/AccountBinding.h"

#include "base/async/Combinators.h"
#include "app/core/config/Deployment.h"
#include "app/core/routing/AppList.h"
#include "app/core/state/AppState.h"
#include "app/core/store/DeviceMeta.h"
#include "app/core/telemetry/Analytics.h"
#include "app/design/ExternalLink.h"
#include "platform/ports/Clipboard.h"
#include "platform/ports/PluginRegistrar.h"

namespace qx {

namespace {

Task<void> copyQuietly(Clipboard* clipboard, std::string text) {
    try {
        co_await clipboard->writeText(std::move(text));
    } catch (...) {
    }
}

}  // namespace

AccountInputs readAccountInputs(const AppState& s) {
    AccountInputs in;
    in.user = s.user();
    in.anonymous = s.anonymous();
    in.tenureYears = s.user() ? s.user()->tenureYears(s.now()) : 0;
    in.lang = s.lang();
    in.maxDevices = s.maxDevices();
    in.adblockEnabled = s.adblockEnabled();
    in.adBlock = s.adBlock();
    in.killSwitch = s.killSwitch();
    in.gameMode = s.gameMode();
    in.gameIds = s.gameIds();
    in.noGameRoute = s.noGameRoute();
    in.gameRoute = s.gameRoute();
    in.perApp = s.perApp();
    in.perAppExes = s.perAppExes();
    in.proto = s.proto().empty() ? "auto" : s.proto();
    return in;
}

AccountBinding accountBinding(AppState& state, ProcessRunner* runner, UrlLauncher* launcher) {
    AppState* s = &state;
    AccountBinding b;
    b.read = [s] { return readAccountInputs(*s); };
    b.notifier = s->notifier();
    b.setAdBlock = [s](bool on) { return s->setAdBlock(on); };
    b.setKillSwitch = [s](bool on) { return s->setKillSwitch(on); };
    b.setProtocol = [s](std::string p) { return s->setProtocol(std::move(p)); };
    b.setLang = [s](std::string code) { return s->setLang(std::move(code)); };
    b.getDevices = [s] { return s->api()->getDevices(); };
    b.deleteDevice = [s](std::string id) { return s->api()->deleteDevice(std::move(id)); };
    b.deleteAccount = [s] { return s->api()->deleteAccount(); };
    b.logAccountDelete = [] { Analytics::logAccountDelete(); };
    b.sendOtp = [s](std::string email) { return s->sendOtp(std::move(email)); };
    b.linkEmail = [s](std::string code) { return s->linkEmail(std::move(code)); };
    b.loadGames = [s] { return s->taiDanhSachGame(); };
    b.setGameMode = [s](bool on, std::set<std::string> ids) { return s->setGameMode(on, std::move(ids)); };
    if (runner) b.listApps = [runner] { return winLietKeApp(*runner); };
    b.setPerApp = [s](bool on, std::set<std::string> exes) { return s->setPerApp(on, std::move(exes)); };
    b.copyText = [](std::string text) {
        auto* clipboard = PluginRegistrar::instance().find<Clipboard>(plugin_names::kClipboardImage);
        if (clipboard) spawn(copyQuietly(clipboard, std::move(text)), "copy id");
    };
    b.openUrl = [launcher](std::string url) { openExternal(launcher, std::move(url)); };
    const std::string host = Deployment::current().webHost;
    b.termsUrl = "https://" + host + "/terms.html";
    b.privacyUrl = "https://" + host + "/privacy-policy.html";
    b.appVersion = gAppVersion;
    b.clock = &s->clock();
    return b;
}

}  // namespace qx
