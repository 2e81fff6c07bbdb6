#include "app/main/BootController.h"

#include "base/async/Combinators.h"
#include "app/core/desktop/WinDesktop.h"
#include "app/core/startup/BootTrace.h"
#include "app/core/telemetry/Analytics.h"

namespace qx {

FirstScreen firstScreenFor(bool ready, bool mustUpdate, bool loggedIn) {
    if (!ready) return FirstScreen::splash;
    if (mustUpdate) return FirstScreen::forceUpdate;
    if (!loggedIn) return FirstScreen::login;
    return FirstScreen::home;
}

// The view state. Coroutines hold it weakly and stop when the view has gone.
struct BootController::Core : std::enable_shared_from_this<Core> {
    explicit Core(BootDeps d)
        : deps(std::move(d)),
          clock(deps.clock ? *deps.clock : Clock::instance()),
          desktop(deps.desktop ? *deps.desktop : WinDesktop::instance()),
          watch(clock),
          alive(clock) {}

    BootDeps deps;
    Clock& clock;
    WinDesktop& desktop;
    std::function<void()> changedHook;
    std::shared_ptr<BootSession> session;
    bool weak = false;
    bool retrying = false;
    bool onlineOnce = false;
    Timer watch;
    Timer alive;
    SharedResult<bool> probe;
    std::optional<Lifecycle> lifecycle;
    std::uint64_t refreshListener = 0;
    std::uint64_t viewListener = 0;

    void changed() {
        if (changedHook) changedHook();
    }
    bool isOn() const { return session && session->conn() == VpnConn::on; }

    // One probe at a time: the boot, the watch and the retry share it until it completes.
    SharedResult<bool> sharedProbe() {
        if (probe.isValid() && !probe.isReady()) return probe;
        probe = SharedResult<bool>(guardedProbe(deps.probe));
        return probe;
    }
    static Task<bool> guardedProbe(std::function<Task<bool>()> raw) {
        try {
            if (!raw) co_return false;
            bool ok = co_await raw();
            co_return ok;
        } catch (...) {
            co_return false;
        }
    }

    // While minimised the watch rests; a window hidden in the tray still counts as running, so an
    // autostart before the network is up still reaches the online steps.
    bool watchMayRun() const { return !lifecycle || *lifecycle != Lifecycle::minimized; }

    void startNetWatch() {
        watch.stop();
        if (!watchMayRun()) return;
        std::weak_ptr<Core> w = weak_from_this();
        watch.startPeriodic(BootDeps::kNetWatchMs, [w] { spawn(watchTick(w), "net watch"); });
    }

    void onOnline() {
        if (onlineOnce || !session) return;
        onlineOnce = true;
        spawn(session->registerFcm(), "registerFcm");
        spawn(session->maybeAutoConnectOnBoot(), "auto-connect");
        session->startProfileWatch();
        session->startHealthWatch();
    }

    void sendAlive() {
        if (!session) return;
        EventParams p{{"connected", isOn() ? 1 : 0}, {"proto", session->winProto()}};
        if (deps.event) deps.event("app_alive", p);
    }

    void installHooks() {
        BootSession* s = session.get();
        desktop.onQuickConnect = [s] { return s->quickConnect(); };
        desktop.onDisconnect = [s] { return s->disconnect(); };
        desktop.isConnected = [s] { return s->conn() == VpnConn::on || s->conn() == VpnConn::connecting; };
        desktop.isAutoConnect = [s] { return s->autoConnect(); };
        desktop.onSetAutoConnect = [s](bool on) { return s->setAutoConnectWin(on); };
        WinDesktop* d = &desktop;
        std::function<void(const std::string&)> push = deps.pushPage;
        desktop.onOpenPage = [d, push](std::string name) { return openPage(d, push, std::move(name)); };
        s->setShowWindow([d] { spawn(d->hienCuaSo(), "show window"); });
        refreshListener = s->addListener([d] { d->refresh(); });
        d->refresh();
    }
    static Task<void> openPage(WinDesktop* d, std::function<void(const std::string&)> push, std::string name) {
        co_await d->openFull();
        if (push) push(name);
    }

    static Task<void> boot(std::weak_ptr<Core> w);
    static Task<void> probeNet(std::weak_ptr<Core> w);
    static Task<void> watchTick(std::weak_ptr<Core> w);
    static Task<void> retry(std::weak_ptr<Core> w);
};

Task<void> BootController::Core::boot(std::weak_ptr<Core> w) {
    std::shared_ptr<Core> c = w.lock();
    if (!c) co_return;
    Clock& clock = c->clock;
    SharedResult<std::shared_ptr<BootSession>> booting(c->deps.boot());
    c.reset();  // nothing of the view is held across a wait

    co_await delay(clock, BootDeps::kSplashMinMs);
    std::shared_ptr<BootSession> session = co_await booting;

    c = w.lock();
    if (!c || !session) co_return;
    c->weak = false;
    c->session = std::move(session);
    c->viewListener = c->session->addListener([w] {
        if (auto c = w.lock()) c->changed();
    });
    c->changed();
    (c->deps.trace ? *c->deps.trace : gBoot()).mark("boot_done");

    c->installHooks();
    if (c->deps.startTelemetry) c->deps.startTelemetry(c->session->telemetrySender());
    c->sendAlive();
    c->alive.startPeriodic(BootDeps::kAliveEveryMs, [w] {
        if (auto c = w.lock()) c->sendAlive();
    });
    c.reset();
    co_await probeNet(w);
}

Task<void> BootController::Core::probeNet(std::weak_ptr<Core> w) {
    std::shared_ptr<Core> c = w.lock();
    if (!c) co_return;
    bool online = c->isOn();
    if (!online) {
        SharedResult<bool> probe = c->sharedProbe();
        c.reset();
        const bool answered = co_await probe;
        c = w.lock();
        if (!c) co_return;
        online = answered || c->isOn();
    }
    if (online) {
        c->onOnline();
        co_return;
    }
    c->weak = true;
    c->changed();
    if (c->deps.weakNetShown) c->deps.weakNetShown();
    c->startNetWatch();
}

Task<void> BootController::Core::watchTick(std::weak_ptr<Core> w) {
    std::shared_ptr<Core> c = w.lock();
    if (!c) co_return;
    if (!c->weak) {
        c->watch.stop();
        co_return;
    }
    SharedResult<bool> probe = c->sharedProbe();
    c.reset();
    const bool ok = co_await probe;
    if (!ok) co_return;
    c = w.lock();
    if (!c) co_return;
    c->watch.stop();
    if (!c->session || !c->weak) co_return;
    c->weak = false;
    c->changed();
    if (c->deps.weakNetRecovered) c->deps.weakNetRecovered("auto");
    c->onOnline();
}

Task<void> BootController::Core::retry(std::weak_ptr<Core> w) {
    std::shared_ptr<Core> c = w.lock();
    if (!c || c->retrying) co_return;
    c->retrying = true;
    c->changed();
    SharedResult<bool> probe = c->sharedProbe();
    c.reset();
    const bool ok = co_await probe;
    c = w.lock();
    if (!c) co_return;
    if (!c->weak) {
        c->retrying = false;
        c->changed();
        co_return;
    }
    c->retrying = false;
    if (ok) c->weak = false;
    c->changed();
    if (ok && c->session) {
        c->watch.stop();
        if (c->deps.weakNetRecovered) c->deps.weakNetRecovered("manual");
        c->onOnline();
    }
}

BootController::BootController(BootDeps deps) {
    if (!deps.startTelemetry)
        deps.startTelemetry = [](WinTelemetry::Sender s) { WinTelemetry::instance().start(std::move(s)); };
    if (!deps.event) deps.event = [](const std::string& n, const EventParams& p) { Analytics::event(n, p); };
    if (!deps.weakNetShown) deps.weakNetShown = [] { Analytics::logWeakNet(); };
    if (!deps.weakNetRecovered) deps.weakNetRecovered = [](const std::string& how) { Analytics::logWeakNetRecovered(how); };
    core_ = std::make_shared<Core>(std::move(deps));
    core_->changedHook = [this] {
        if (onChanged) onChanged();
    };
}

BootController::~BootController() {
    Core& c = *core_;
    c.changedHook = nullptr;
    c.watch.stop();
    c.alive.stop();
    if (c.session) {
        c.session->stopProfileWatch();
        c.session->removeListener(c.viewListener);
        c.session->removeListener(c.refreshListener);
        c.session->setShowWindow({});
        c.desktop.clearHooks();
    }
}

void BootController::start() { spawn(Core::boot(core_), "boot"); }

BootSession* BootController::session() const { return core_->session.get(); }
bool BootController::weak() const { return core_->weak; }
bool BootController::retrying() const { return core_->retrying; }
bool BootController::onlineOnce() const { return core_->onlineOnce; }
bool BootController::netWatchRunning() const { return core_->watch.isActive(); }
bool BootController::probing() const { return core_->probe.isValid() && !core_->probe.isReady(); }

FirstScreen BootController::firstScreen() const {
    BootSession* s = session();
    const bool canUpdate = !core_->deps.canUpdate || core_->deps.canUpdate();
    return firstScreenFor(s != nullptr, s && s->mustUpdate() && canUpdate, s && s->loggedIn());
}

void BootController::retry() { spawn(Core::retry(core_), "net retry"); }

void BootController::setLifecycle(std::optional<Lifecycle> state) { core_->lifecycle = state; }

void BootController::onLifecycle(Lifecycle state) {
    Core& c = *core_;
    c.lifecycle = state;
    if (!c.session) return;
    switch (state) {
        case Lifecycle::resumed:
            c.session->khiResumeApi();
            spawn(c.session->resyncStage(), "resync stage");
            c.session->startProfileWatch();
            c.session->startHealthWatch();
            if (c.weak) c.startNetWatch();
            break;
        case Lifecycle::hidden:
            if (c.weak && !c.watch.isActive()) c.startNetWatch();
            break;
        case Lifecycle::minimized:
            c.watch.stop();
            break;
    }
}

}  // namespace qx
