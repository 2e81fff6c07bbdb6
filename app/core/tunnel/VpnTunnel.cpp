#include "app/core/tunnel/VpnTunnel.h"

#include "app/core/config/Deployment.h"
#include "base/log/DebugLog.h"
#include "base/text/AsciiCase.h"
#include "app/core/tunnel/ChannelWireGuardPlugin.h"
#include "app/core/tunnel/EngineConfigs.h"
#include "app/core/tunnel/HandshakeText.h"
#include "app/core/tunnel/PrivateFile.h"
#include "app/core/tunnel/WgPeerCheck.h"
#include "app/core/util/Random.h"
#include "platform/ports/Environment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace qx {

namespace {

// The native separator ('\\' on Windows): the paths go to the system's own tools.
const char kSep = QDir::separator().toLatin1();

std::string defaultRunnerDir() {
    const QString exe = QCoreApplication::applicationFilePath();
    QFileInfo fi(exe);
    const QString resolved = fi.canonicalFilePath().isEmpty() ? fi.absoluteFilePath() : fi.canonicalFilePath();
    return QDir::toNativeSeparators(QFileInfo(resolved).absolutePath()).toStdString();
}

EngineConfigs::Probe probeOf(const std::string& password, std::int64_t port, const std::string& user) {
    return EngineConfigs::Probe{port, user, password, VpnTunnel::probeHost()};
}

}  // namespace

struct VpnTunnel::Watch {
    int g = 0;
    std::int64_t periodMs = 0;
    std::int64_t elapsedMs = 0;
    bool checking = false;
    bool ended = false;
    TimerId timer = 0;
    std::function<Task<bool>()> check;
    std::function<bool()> death;
};

VpnTunnel::VpnTunnel(ProcessRunner& runner) : VpnTunnel(runner, Options{}) {}

VpnTunnel::VpnTunnel(ProcessRunner& runner, Options o)
    : runner_(runner),
      clock_(o.clock ? o.clock : &Clock::instance()),
      httpGet_(o.httpGet ? std::move(o.httpGet) : qtHttpGet(*clock_)),
      runnerDir_(o.runnerDir.empty() ? defaultRunnerDir() : std::move(o.runnerDir)),
      plugins_(o.plugins ? o.plugins : &PluginRegistrar::instance()),
      probe_(o.probe ? std::move(o.probe) : qtProxyProbe(*clock_)),
      portBinds_(o.portBinds ? std::move(o.portBinds) : PortProbe(loopbackPortBinds)),
      stage_(std::make_shared<Signal<TunnelStage>>()) {
    if (!o.tempDir.empty()) {
        tempDir_ = std::move(o.tempDir);
    } else if (std::string t = environmentValue("TEMP"); !t.empty()) {
        tempDir_ = std::move(t);
    } else {
        tempDir_ = runnerDir_;
    }
    egressUrl_ = o.egressUrl.empty() ? "https://" + Deployment::current().ipEchoHost + "/" : std::move(o.egressUrl);
    chainTail_.resolve();
    if (!plugins_->has(plugin_names::kWireGuard))
        plugins_->add(plugin_names::kWireGuard, std::make_shared<ChannelWireGuardPlugin>());
}

VpnTunnel::~VpnTunnel() {
    *alive_ = false;
    cancelWatch();
    cancelSupervision();
    if (fileDeleteTimer_) clock_->cancel(fileDeleteTimer_);
}

// ---- locations ----

std::string VpnTunnel::_winConf() const { return tempDir_ + kSep + "quorvex.conf"; }
std::string VpnTunnel::_winSbConf() const { return tempDir_ + kSep + "quorvex-sb.json"; }
std::string VpnTunnel::tool(const char* file) const { return runnerDir_ + kSep + file; }
std::string VpnTunnel::_winWg() const { return tool("wireguard.exe"); }
std::string VpnTunnel::_winAwg() const { return tool("amneziawg.exe"); }
std::string VpnTunnel::_winWgCli() const { return tool("wg.exe"); }
std::string VpnTunnel::_winAwgCli() const { return tool("awg.exe"); }
std::string VpnTunnel::_winSb() const { return tool("sing-box.exe"); }

// ---- engine documents ----

std::optional<std::string> VpnTunnel::tunnelGateway(const std::string& address) {
    return EngineConfigs::tunnelGateway(address);
}

std::optional<std::string> VpnTunnel::_winSbConfig(const std::string& link) {
    return EngineConfigs::reality(link, _tenCardMoi());
}

std::optional<std::string> VpnTunnel::winPerAppConfig(const WgPeer& peer, const std::vector<std::string>& programs,
                                                      const std::string& probePassword, std::int64_t probePort,
                                                      const std::string& probeUser) {
    return EngineConfigs::perApp(peer, programs, probeOf(probePassword, probePort, probeUser), _tenCardMoi());
}

std::optional<std::string> VpnTunnel::winGameConfig(const WgPeer& peer, const std::vector<std::string>& ranges,
                                                    const std::string& probePassword, std::int64_t probePort,
                                                    const std::string& probeUser,
                                                    const std::vector<std::string>& programs) {
    if (!programs.empty()) return _winGameTheoTienTrinh(peer, ranges, programs, probePassword, probePort, probeUser);
    return EngineConfigs::gameByRanges(peer, ranges, probeOf(probePassword, probePort, probeUser), _tenCardMoi());
}

std::optional<std::string> VpnTunnel::_winGameTheoTienTrinh(const WgPeer& peer, const std::vector<std::string>& ranges,
                                                            const std::vector<std::string>& programs,
                                                            const std::string& probePassword, std::int64_t probePort,
                                                            const std::string& probeUser) {
    return EngineConfigs::gameByProcess(peer, ranges, programs, probeOf(probePassword, probePort, probeUser),
                                        _tenCardMoi());
}

std::string VpnTunnel::_tenCardMoi() { return EngineConfigs::newTunName(Random::instance()); }

std::string VpnTunnel::probeHost() {
    // The deployment may name a port ("host:port"); the route rule wants the host.
    std::string h = Deployment::current().probeHost;
    if (const auto colon = h.rfind(':'); colon != std::string::npos && h.find(']') == std::string::npos &&
                                          h.find(':') == colon)
        h.resize(colon);
    return h;
}

bool VpnTunnel::winDaQuaHam(const std::optional<std::string>& before, const std::optional<std::string>& after) {
    if (!after) return false;
    if (!before) return true;
    return *after != *before;
}

// ---- stages ----

void VpnTunnel::emitStage(TunnelStage s) {
    auto sig = stage_;  // the posted delivery may outlive this object
    clock_->post([sig, s] { sig->notify(s); });
}

void VpnTunnel::emitIfCurrent(int g, TunnelStage s) {
    if (g == generation_) emitStage(s);
}

bool VpnTunnel::endedByError(int g, const char* step, const std::exception_ptr& error) {
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        debugLine(std::string("QXNOI tunnel: ") + step + " failed: " + e.what());
    } catch (...) {
    }
    emitIfCurrent(g, TunnelStage::disconnected);
    return true;
}

// ---- processes ----

ProcessSpec VpnTunnel::spec(std::string program, std::vector<std::string> args) {
    ProcessSpec s;
    s.program = std::move(program);
    s.args = std::move(args);
    return s;
}

Task<void> VpnTunnel::runIgnoringFailure(ProcessSpec s) {
    try {
        co_await runner_.run(std::move(s));
    } catch (...) {
    }
}

void VpnTunnel::holdEngine(std::shared_ptr<ChildProcess> child) {
    engine_ = child;
    ChildProcess* raw = child.get();
    child->onExit([this, raw](int, bool) {
        // Called from inside the child: keep it alive, only let go of the field.
        if (engine_.get() == raw) {
            retired_.push_back(std::move(engine_));
            engine_.reset();
        }
    });
}

void VpnTunnel::dropEngine() {
    if (!engine_) return;
    // Let go of the field first: kill() may report the exit at once.
    std::shared_ptr<ChildProcess> e = std::move(engine_);
    engine_.reset();
    try {
        e->kill();
    } catch (...) {
    }
    retired_.push_back(std::move(e));
}

// ---- stop ----

Task<int> VpnTunnel::_winStopAll() {
    const int g = ++generation_;
    cancelWatch();
    cancelSupervision();
    probePort_ = 0;
    probeUser_.clear();
    probePassword_.clear();
    std::erase_if(retired_, [](const auto& c) { return !c || !c->isRunning(); });
    std::function<Task<void>()> stop = [this] { return stopSequence(); };
    co_await tuanTu<void>(std::move(stop));
    co_return g;
}

Task<void> VpnTunnel::stopSequence() {
    // Specs are built outside the co_await expressions (g++ 12 and braced lists).
    const std::vector<std::string> uninstall{"/uninstalltunnelservice", kTunnelName};
    const std::vector<std::string> killEngine{"/F", "/IM", "sing-box.exe"};
    // The tunnel may be destroyed while a tool runs (the program ends mid-stop).
    const std::shared_ptr<bool> alive = alive_;
    ProcessSpec wgSpec = spec(_winWg(), uninstall);
    co_await runIgnoringFailure(std::move(wgSpec));
    if (!*alive) co_return;
    ProcessSpec awgSpec = spec(_winAwg(), uninstall);
    co_await runIgnoringFailure(std::move(awgSpec));
    if (!*alive) co_return;
    dropEngine();
    ProcessSpec killSpec = spec(systemToolPath("taskkill"), killEngine);
    co_await runIgnoringFailure(std::move(killSpec));
    if (!*alive) co_return;
    _xoaFileCauHinh();
}

void VpnTunnel::_xoaFileCauHinh() {
    // Through Qt: its wide form on Windows keeps a UTF-8 folder name whole.
    QFile::remove(QString::fromStdString(_winSbConf()));
}

Task<void> VpnTunnel::winDungRoiPhat() {
    const std::shared_ptr<bool> alive = alive_;
    const int g = co_await _winStopAll();
    if (!*alive) co_return;
    emitIfCurrent(g, TunnelStage::disconnected);
}

Task<void> VpnTunnel::disconnect() { co_await winDungRoiPhat(); }

// ---- connect ----

Task<void> VpnTunnel::connect(WgPeer peer, std::vector<std::string> gameRanges, std::vector<std::string> gamePrograms,
                              std::vector<std::string> perAppPrograms) {
    emitStage(TunnelStage::connecting);
    const int g = co_await _winStopAll();
    co_await delay(*clock_, kConnectPauseMs);
    if (generation_ != g) co_return;
    // The peer comes from the backend and goes into a file a system service or
    // the engine reads: one check before any of them is built, on every path.
    const bool split = !gameRanges.empty() || !gamePrograms.empty() || !perAppPrograms.empty();
    if (auto why = checkPeerFor(peer, split)) {
        debugLine("QXNOI tunnel: peer rejected, nothing written: " + *why);
        emitIfCurrent(g, TunnelStage::disconnected);
        co_return;
    }
    if (!gameRanges.empty() || !gamePrograms.empty()) {
        co_await _winConnectGame(std::move(peer), std::move(gameRanges), std::move(gamePrograms));
    } else if (!perAppPrograms.empty()) {
        co_await _winConnectPerApp(std::move(peer), std::move(perAppPrograms));
    } else if (peer.reality.empty()) {
        co_await winConnectWireGuard(std::move(peer), g);
    } else {
        co_await winConnectReality(std::move(peer), g);
    }
}

Task<void> VpnTunnel::winConnectWireGuard(WgPeer peer, int g) {
    // No ternaries with string temporaries in coroutines (g++ 12 destroys them twice).
    std::string toolPath;
    if (!peer.obfs.empty()) {
        toolPath = _winAwg();
        handshakeCli_ = _winAwgCli();
    } else {
        toolPath = _winWg();
        handshakeCli_ = _winWgCli();
    }
    writePrivateFile(_winConf(), peer.toConfig());  // an error here leaves connect
    const std::optional<std::string> ip0 = co_await _winEgressIp();

    bool installed = false;
    std::exception_ptr error;
    try {
        // Named, not a temporary inside the co_await (g++ 12 destroys those twice).
        std::function<Task<bool>()> install = [this, g, toolPath] { return caiTrongKhoa(g, toolPath); };
        installed = co_await tuanTu<bool>(std::move(install));
    } catch (...) {
        error = std::current_exception();
    }
    if (endedByError(g, "install", error)) co_return;
    if (!installed || generation_ != g) co_return;
    winVongCho(kWireGuardWatchMs, g, [this, ip0] { return wireGuardAlive(ip0); });
}

Task<bool> VpnTunnel::caiTrongKhoa(int g, std::string toolPath) {
    if (generation_ != g) co_return false;
    installedGeneration_ = g;
    ProcessSpec install = spec(toolPath, std::vector<std::string>{"/installtunnelservice", _winConf()});
    const ProcessResult r = co_await runner_.run(std::move(install));
    if (!r.started) throw std::runtime_error(toolPath + " could not be started: " + r.error);
    if (generation_ == g) co_return true;
    // A newer operation began meanwhile: take back this install unless a newer
    // install already owns the service.
    if (installedGeneration_ == g) {
        ProcessSpec uninstall = spec(toolPath, std::vector<std::string>{"/uninstalltunnelservice", kTunnelName});
        co_await runIgnoringFailure(std::move(uninstall));
    }
    co_return false;
}

Task<bool> VpnTunnel::wireGuardAlive(std::optional<std::string> ip0) {
    const std::int64_t hs = co_await _winHandshake();
    if (hs < 1) co_return false;
    const std::optional<std::string> ip = co_await _winEgressIp();
    co_return winDaQuaHam(ip0, ip);
}

Task<bool> VpnTunnel::egressChanged(std::optional<std::string> ip0) {
    const std::optional<std::string> ip = co_await _winEgressIp();
    co_return winDaQuaHam(ip0, ip);
}

Task<void> VpnTunnel::winConnectReality(WgPeer peer, int g) {
    const auto doc = _winSbConfig(peer.reality);
    if (!doc) {
        debugLine("QXNOI tunnel: unusable Reality link");
        emitIfCurrent(g, TunnelStage::disconnected);
        co_return;
    }
    writePrivateFile(_winSbConf(), *doc);  // an error here leaves connect
    const std::optional<std::string> ip0 = co_await _winEgressIp();
    if (generation_ != g) co_return;
    std::exception_ptr error;
    try {
        std::function<Task<std::shared_ptr<ChildProcess>>()> start = [this, g] { return startRealityEngine(g); };
        std::shared_ptr<ChildProcess> child = co_await tuanTu<std::shared_ptr<ChildProcess>>(std::move(start));
        if (!child) co_return;
        if (generation_ != g) {
            try {
                child->kill();
            } catch (...) {
            }
            retired_.push_back(std::move(child));
            co_return;
        }
        holdEngine(child);
        winVongCho(kRealityWatchMs, g, [this, ip0] { return egressChanged(ip0); }, [this] { return !engine_; });
    } catch (...) {
        error = std::current_exception();
    }
    endedByError(g, "engine start", error);
}

Task<std::shared_ptr<ChildProcess>> VpnTunnel::startRealityEngine(int g) {
    if (generation_ != g) co_return std::shared_ptr<ChildProcess>();
    ProcessSpec engine = spec(_winSb(), std::vector<std::string>{"run", "-c", _winSbConf()});
    std::shared_ptr<ChildProcess> child = runner_.start(std::move(engine));
    if (!child || !child->started()) throw std::runtime_error(_winSb() + " could not be started");
    co_return child;
}

// ---- liveness watch ----

void VpnTunnel::winVongCho(std::int64_t periodMs, int g, std::function<Task<bool>()> check,
                           std::function<bool()> death) {
    cancelWatch();
    auto w = std::make_shared<Watch>();
    w->g = g;
    w->periodMs = periodMs;
    w->check = std::move(check);
    w->death = std::move(death);
    w->timer = clock_->periodic(periodMs, [this, w] { spawn(watchTick(w), "tunnel watch"); });
    watch_ = w;
}

void VpnTunnel::cancelWatch() {
    if (adoptedWatchTimer_) clock_->cancel(adoptedWatchTimer_);
    adoptedWatchTimer_ = 0;
    if (!watch_) return;
    watch_->ended = true;
    clock_->cancel(watch_->timer);
    watch_.reset();
}

void VpnTunnel::adoptWatchTimer(TimerId id) {
    cancelWatch();
    adoptedWatchTimer_ = id;
}

void VpnTunnel::cancelSupervision() {
    if (supervision_) endSupervision(supervision_);
    if (supervisionTimer_) clock_->cancel(supervisionTimer_);
    supervisionTimer_ = 0;
}

Task<void> VpnTunnel::watchTick(std::shared_ptr<Watch> w) {
    auto end = [this, &w] {
        w->ended = true;
        clock_->cancel(w->timer);
        if (watch_ == w) watch_.reset();
    };
    if (w->ended) co_return;
    if (generation_ != w->g) {
        end();
        co_return;
    }
    w->elapsedMs += w->periodMs;
    if (w->death && w->death()) {
        end();
        emitStage(TunnelStage::disconnected);
        co_return;
    }
    if (!w->checking) {
        w->checking = true;
        bool alive = false;
        try {
            alive = co_await w->check();
        } catch (...) {
            alive = false;
        }
        w->checking = false;
        // A later tick may have ended this watch while the check ran.
        if (w->ended) co_return;
        if (generation_ != w->g) {
            end();
            co_return;
        }
        if (alive) {
            end();
            emitStage(TunnelStage::connected);
            co_return;
        }
    }
    if (w->elapsedMs >= kWatchGiveUpMs) {
        end();
        co_await winDungRoiPhat();
    }
}

// ---- queries ----

Task<std::optional<std::string>> VpnTunnel::_winEgressIp() {
    try {
        Task<HttpAnswer> request = httpGet_(egressUrl_, kEgressConnectMs, kEgressTotalMs);
        const std::optional<HttpAnswer> answer = co_await withTimeout(*clock_, std::move(request), kEgressTotalMs);
        if (!answer) co_return std::nullopt;
        co_return egressFromAnswer(*answer);
    } catch (...) {
        co_return std::nullopt;
    }
}

Task<std::int64_t> VpnTunnel::_winHandshake() {
    try {
        std::string cli = handshakeCli_;
        if (cli.empty()) cli = _winWgCli();
        ProcessSpec query = spec(cli, std::vector<std::string>{"show", kTunnelName, "latest-handshakes"});
        const ProcessResult r = co_await runner_.run(std::move(query));
        if (!r.started) co_return 0;
        co_return detail::latestHandshake(r.out);
    } catch (...) {
        co_return 0;
    }
}

Task<bool> VpnTunnel::isConnected() {
    if (engine_) co_return true;
    const std::shared_ptr<bool> alive = alive_;
    bool listed = false;
    try {
        ProcessSpec list =
            spec(systemToolPath("tasklist"), std::vector<std::string>{"/FI", "IMAGENAME eq sing-box.exe", "/NH"});
        const ProcessResult r = co_await runner_.run(std::move(list));
        listed = r.started && !r.timedOut && !r.crashed && ascii::lower(r.out).find("sing-box.exe") != std::string::npos;
    } catch (...) {
        listed = false;
    }
    if (listed) co_return true;
    if (!*alive) co_return false;
    const std::int64_t hs = co_await _winHandshake();
    co_return hs > 0;
}

Task<void> VpnTunnel::refreshStage() {
    const std::shared_ptr<bool> alive = alive_;
    const bool up = co_await isConnected();
    if (!*alive) co_return;
    emitStage(up ? TunnelStage::connected : TunnelStage::disconnected);
}

Task<void> VpnTunnel::setNotificationInfo(std::string flag, std::string location) {
    try {
        if (auto* p = plugins_->find<WireGuardPlugin>(plugin_names::kWireGuard))
            co_await p->setNotificationInfo(std::move(flag), std::move(location));
    } catch (...) {
        // The native side is optional; nothing here depends on an answer.
    }
}

Task<bool> VpnTunnel::vpnSupported() { co_return true; }

Task<bool> VpnTunnel::chanTam() { co_return false; }

Task<std::vector<WinApp>> VpnTunnel::winLietKeApp() { return qx::winLietKeApp(runner_); }

}  // namespace qx
