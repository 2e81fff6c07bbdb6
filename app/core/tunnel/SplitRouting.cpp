// Split routing (per-app and game): the engine with a WireGuard endpoint and a
// password-protected local proxy inbound, probed through that inbound.
#include "app/core/tunnel/VpnTunnel.h"

#include "app/core/config/Deployment.h"
#include "base/log/DebugLog.h"
#include "app/core/tunnel/PrivateFile.h"
#include "app/core/util/Random.h"

#include <stdexcept>

namespace qx {

struct VpnTunnel::SplitRequest {
    WgPeer peer;
    std::vector<std::string> ranges;
    std::vector<std::string> programs;
    bool game = false;
};

// One start-up tick series. Ticks overlap: each runs its own probe.
struct VpnTunnel::SplitStart {
    enum class State { ticking, connected, ended };
    int g = 0;
    std::int64_t elapsedMs = 0;
    State state = State::ticking;
    TimerId timer = 0;
};

struct VpnTunnel::Supervision {
    int g = 0;
    int failures = 0;
    bool ended = false;
    TimerId timer = 0;
};

Task<void> VpnTunnel::_winConnectPerApp(WgPeer peer, std::vector<std::string> programs) {
    // Named, not a braced temporary inside the co_await (g++ 12 destroys those twice).
    SplitRequest rq;
    rq.peer = std::move(peer);
    rq.programs = std::move(programs);
    co_await winConnectSplit(std::move(rq));
}

Task<void> VpnTunnel::_winConnectGame(WgPeer peer, std::vector<std::string> ranges,
                                      std::vector<std::string> programs) {
    SplitRequest rq;
    rq.peer = std::move(peer);
    rq.ranges = std::move(ranges);
    rq.programs = std::move(programs);
    rq.game = true;
    co_await winConnectSplit(std::move(rq));
}

Task<int> VpnTunnel::_congTrong(Random& random) {
    for (int i = 0; i < kPortTries; ++i) {
        const int port = kProbePortBase + static_cast<int>(random.below(kProbePortSpan));
        bool binds = false;
        try {
            binds = portBinds_(port);
        } catch (...) {
            binds = false;
        }
        if (binds) co_return port;
    }
    co_return 0;
}

Task<void> VpnTunnel::winConnectSplit(SplitRequest rq) {
    const int g = ++generation_;
    // One secure source for the port and the credentials of this start.
    Random& random = Random::instance();
    const int port = co_await _congTrong(random);
    if (generation_ != g) co_return;
    probePort_ = port;
    if (port == 0) {
        debugLine("QXNOI tunnel: no free local port for the engine probe");
        emitIfCurrent(g, TunnelStage::disconnected);
        co_return;
    }
    const ProbeCredentials cred = makeProbeCredentials(random);
    probeUser_ = cred.user;
    probePassword_ = cred.password;

    std::optional<std::string> doc;
    if (rq.game)
        doc = winGameConfig(rq.peer, rq.ranges, probePassword_, probePort_, probeUser_, rq.programs);
    else
        doc = winPerAppConfig(rq.peer, rq.programs, probePassword_, probePort_, probeUser_);
    if (!doc) {
        debugLine("QXNOI tunnel: unusable peer or list for split routing");
        emitIfCurrent(g, TunnelStage::disconnected);
        co_return;
    }

    bool started = false;
    std::exception_ptr error;
    try {
        writePrivateFile(_winSbConf(), *doc);
        std::shared_ptr<ChildProcess> last = co_await launchSplitEngine(g);
        if (generation_ != g) {
            _winGietCu(std::move(last));
        } else if (!engine_) {
            debugLine("QXNOI tunnel: the engine kept exiting");
            emitStage(TunnelStage::disconnected);
        } else {
            started = true;
        }
    } catch (...) {
        error = std::current_exception();
    }
    if (endedByError(g, "engine start", error) || !started) co_return;

    // The file holds the proxy credentials: gone once the engine has read it.
    if (fileDeleteTimer_) clock_->cancel(fileDeleteTimer_);
    fileDeleteTimer_ = clock_->singleShot(kEngineFileKeepMs, [this, g] {
        fileDeleteTimer_ = 0;
        if (generation_ == g) _xoaFileCauHinh();
    });

    auto start = std::make_shared<SplitStart>();
    start->g = g;
    start->timer = clock_->periodic(kStartupTickMs, [this, start] { spawn(startupTick(start), "split start-up"); });
    adoptWatchTimer(start->timer);
}

// Up to three launches 2 s apart; a launch is good when it is still alive 2 s
// later. Returns the last launched process.
Task<std::shared_ptr<ChildProcess>> VpnTunnel::launchSplitEngine(int g) {
    std::shared_ptr<ChildProcess> last;
    for (int attempt = 1;; ++attempt) {
        ProcessSpec engine = spec(_winSb(), std::vector<std::string>{"run", "-c", _winSbConf()});
        std::shared_ptr<ChildProcess> child = runner_.start(std::move(engine));
        if (!child || !child->started()) throw std::runtime_error(_winSb() + " could not be started");
        last = child;
        if (generation_ != g) break;
        auto exited = std::make_shared<bool>(false);
        child->onExit([exited](int, bool) { *exited = true; });
        holdEngine(child);
        co_await delay(*clock_, kEngineSettleMs);
        if (generation_ != g) break;
        if (!*exited || attempt >= kEngineLaunches) break;
    }
    co_return last;
}

Task<void> VpnTunnel::startupTick(std::shared_ptr<SplitStart> st) {
    if (st->state != SplitStart::State::ticking) co_return;
    if (generation_ != st->g) {
        st->state = SplitStart::State::ended;
        clock_->cancel(st->timer);
        co_return;
    }
    st->elapsedMs += kStartupTickMs;
    if (!engine_) {
        st->state = SplitStart::State::ended;
        clock_->cancel(st->timer);
        emitStage(TunnelStage::disconnected);
        co_return;
    }
    const bool alive = co_await _winProbeGame();
    if (generation_ != st->g) {
        st->state = SplitStart::State::ended;
        clock_->cancel(st->timer);
        co_return;
    }
    if (st->state == SplitStart::State::ended) co_return;
    if (alive) {
        // A late success of an earlier tick confirms again and restarts the supervision.
        st->state = SplitStart::State::connected;
        clock_->cancel(st->timer);
        emitStage(TunnelStage::connected);
        _winGameGiamSat(st->g);
        co_return;
    }
    // Once connected, a late failure of an earlier tick is the supervision's business.
    if (st->state == SplitStart::State::connected) co_return;
    if (st->elapsedMs >= kStartupGiveUpMs) {
        st->state = SplitStart::State::ended;
        clock_->cancel(st->timer);
        debugLine("QXNOI tunnel: the engine never carried the probe");
        co_await winDungRoiPhat();
    }
}

void VpnTunnel::_winGameGiamSat(int g) {
    cancelSupervision();
    auto sv = std::make_shared<Supervision>();
    sv->g = g;
    sv->timer = clock_->periodic(kSupervisionMs, [this, sv] { spawn(supervisionTick(sv), "split supervision"); });
    supervision_ = sv;
    supervisionTimer_ = sv->timer;
}

void VpnTunnel::endSupervision(const std::shared_ptr<Supervision>& sv) {
    sv->ended = true;
    clock_->cancel(sv->timer);
    if (supervision_ == sv) {
        supervision_.reset();
        supervisionTimer_ = 0;
    }
}

Task<void> VpnTunnel::supervisionTick(std::shared_ptr<Supervision> sv) {
    if (sv->ended) co_return;
    if (generation_ != sv->g) {
        endSupervision(sv);
        co_return;
    }
    if (!engine_) {
        endSupervision(sv);
        debugLine("QXNOI tunnel: the engine exited");
        emitStage(TunnelStage::disconnected);
        co_return;
    }
    const bool alive = co_await _winProbeGame();
    if (sv->ended) co_return;  // cancelled or replaced while probing
    if (generation_ != sv->g) {
        endSupervision(sv);
        co_return;
    }
    if (alive) {
        sv->failures = 0;
        co_return;
    }
    if (++sv->failures >= kSupervisionFailures) {
        endSupervision(sv);
        debugLine("QXNOI tunnel: the engine stopped carrying the probe");
        co_await winDungRoiPhat();
    }
}

Task<bool> VpnTunnel::_winProbeGame() {
    if (probePort_ == 0) co_return false;
    ProxyProbeRequest rq;
    rq.url = "https://" + Deployment::current().probeHost + "/generate_204";
    rq.proxyPort = probePort_;
    rq.user = probeUser_;
    rq.password = probePassword_;
    rq.realm = kProbeRealm;
    rq.connectMs = kProbeConnectMs;
    rq.totalMs = kProbeTotalMs;
    try {
        Task<HttpAnswer> request = probe_(std::move(rq));
        const std::optional<HttpAnswer> answer = co_await withTimeout(*clock_, std::move(request), kProbeTotalMs);
        if (!answer || !answer->ok) co_return false;
        co_return answer->status == 204 || answer->status == 200;
    } catch (...) {
        co_return false;
    }
}

void VpnTunnel::_winGietCu(std::shared_ptr<ChildProcess> process) {
    if (!process) return;
    // Let go of the field first: kill() may report the exit at once.
    if (engine_ == process) engine_.reset();
    try {
        process->kill();
    } catch (...) {
    }
    retired_.push_back(std::move(process));
}

}  // namespace qx
