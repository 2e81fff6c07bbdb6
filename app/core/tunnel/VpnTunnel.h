#pragma once
// Turns a WgPeer into a running tunnel by driving the tunnel programs beside the
// runner (a WireGuard / AmneziaWG tunnel service, or the sing-box engine), and
// reports TunnelStage values on its stage stream.
//
// Concurrency: everything runs on the event loop. Every stop takes a new
// generation; a step that finds a newer generation after a wait gives up
// silently. Stops, service installs and Reality engine starts are chained, each
// waiting at most 20 s for the one before it.
#include "base/async/Clock.h"
#include "base/async/Combinators.h"
#include "base/async/Deferred.h"
#include "base/async/Task.h"
#include "app/core/routing/AppList.h"
#include "app/core/tunnel/HttpGet.h"
#include "app/core/tunnel/ProbeCredentials.h"
#include "app/core/tunnel/ProxyProbe.h"
#include "app/core/tunnel/TunnelStage.h"
#include "app/core/tunnel/WgPeer.h"
#include "platform/ports/PluginRegistrar.h"
#include "platform/ports/ProcessRunner.h"
#include "platform/ports/Signal.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace qx {

class Random;

class VpnTunnel {
public:
    struct Options {
        Clock* clock = nullptr;              // default: Clock::instance()
        HttpGet httpGet;                     // default: qtHttpGet(clock)
        std::string runnerDir;               // default: folder of the running program
        std::string tempDir;                 // default: $TEMP, else the runner folder
        std::string egressUrl;               // default: https://<IP-echo host>/
        PluginRegistrar* plugins = nullptr;  // default: PluginRegistrar::instance()
        ProxyProbe probe;                    // default: qtProxyProbe(clock)
        PortProbe portBinds;                 // default: loopbackPortBinds
    };

    static constexpr const char* kTunnelName = "quorvex";
    static constexpr std::int64_t kChainWaitMs = 20'000;
    static constexpr std::int64_t kConnectPauseMs = 400;
    static constexpr std::int64_t kWireGuardWatchMs = 1500;
    static constexpr std::int64_t kRealityWatchMs = 2000;
    static constexpr std::int64_t kWatchGiveUpMs = 45'000;
    static constexpr std::int64_t kEgressConnectMs = 4000;
    static constexpr std::int64_t kEgressTotalMs = 6000;
    // Split routing.
    static constexpr int kProbePortBase = 39000;
    static constexpr int kProbePortSpan = 2000;
    static constexpr int kPortTries = 8;
    static constexpr int kEngineLaunches = 3;
    static constexpr std::int64_t kEngineSettleMs = 2000;
    static constexpr std::int64_t kEngineFileKeepMs = 2000;
    static constexpr std::int64_t kStartupTickMs = 2000;
    static constexpr std::int64_t kStartupGiveUpMs = 40'000;
    static constexpr std::int64_t kSupervisionMs = 30'000;
    static constexpr int kSupervisionFailures = 2;
    static constexpr std::int64_t kProbeConnectMs = 4000;
    static constexpr std::int64_t kProbeTotalMs = 8000;
    static constexpr const char* kProbeRealm = "sing-box";

    explicit VpnTunnel(ProcessRunner& runner);
    VpnTunnel(ProcessRunner& runner, Options options);
    virtual ~VpnTunnel();
    VpnTunnel(const VpnTunnel&) = delete;
    VpnTunnel& operator=(const VpnTunnel&) = delete;

    // Emits connecting, stops what ran before and starts the path the arguments
    // select; the outcome arrives on the stage stream. Only a configuration file
    // that cannot be written raises.
    Task<void> connect(WgPeer peer, std::vector<std::string> gameRanges, std::vector<std::string> gamePrograms,
                       std::vector<std::string> perAppPrograms);
    Task<void> disconnect();
    // Delivered after the emitting code has returned, to the listeners present then.
    Signal<TunnelStage>& stage() { return *stage_; }
    Task<bool> isConnected();
    Task<void> refreshStage();
    Task<void> setNotificationInfo(std::string flag, std::string location);
    Task<bool> vpnSupported();
    Task<bool> chanTam();

    // Engine documents (fresh TUN name each; probe host from the deployment).
    static std::optional<std::string> tunnelGateway(const std::string& address);
    static std::optional<std::string> _winSbConfig(const std::string& link);
    static std::optional<std::string> winPerAppConfig(const WgPeer& peer, const std::vector<std::string>& programs,
                                                      const std::string& probePassword, std::int64_t probePort,
                                                      const std::string& probeUser);
    static std::optional<std::string> winGameConfig(const WgPeer& peer, const std::vector<std::string>& ranges,
                                                    const std::string& probePassword, std::int64_t probePort,
                                                    const std::string& probeUser,
                                                    const std::vector<std::string>& programs);
    static std::optional<std::string> _winGameTheoTienTrinh(const WgPeer& peer, const std::vector<std::string>& ranges,
                                                            const std::vector<std::string>& programs,
                                                            const std::string& probePassword, std::int64_t probePort,
                                                            const std::string& probeUser);
    static std::string _tenCardMoi();
    // The connectivity-check host the split-routing probe requests.
    static std::string probeHost();
    static bool winDaQuaHam(const std::optional<std::string>& before, const std::optional<std::string>& after);

    // Running programs for per-app routing (never fails: an empty list).
    Task<std::vector<WinApp>> winLietKeApp();
    static std::vector<WinApp> docDanhSachApp(std::string_view output) { return qx::docDanhSachApp(output); }
    static std::vector<WinAppMuc> gopDanhSachApp(const std::vector<WinApp>& running,
                                                 const std::vector<std::string>& saved) {
        return qx::gopDanhSachApp(running, saved);
    }

    // Locations.
    const std::string& _winDir() const { return runnerDir_; }
    std::string _winConf() const;
    std::string _winSbConf() const;
    std::string _winWg() const;
    std::string _winAwg() const;
    std::string _winWgCli() const;
    std::string _winAwgCli() const;
    std::string _winSb() const;

protected:
    // Split routing: the engine with a WireGuard endpoint and a private local
    // proxy through which the tunnel is probed. Not chained; the outcome arrives
    // as stages.
    virtual Task<void> _winConnectPerApp(WgPeer peer, std::vector<std::string> programs);
    virtual Task<void> _winConnectGame(WgPeer peer, std::vector<std::string> ranges,
                                       std::vector<std::string> programs);
    // A free local port for the probe inbound (39000-40999), or 0 after 8 tries.
    Task<int> _congTrong(Random& random);
    // GET /generate_204 on the probe host through the local proxy: 204 or 200.
    Task<bool> _winProbeGame();
    // Probes every 30 s; two failures in a row stop and report.
    void _winGameGiamSat(int g);
    // Kills process (failure ignored) and lets go of the engine field if it holds it.
    void _winGietCu(std::shared_ptr<ChildProcess> process);

    // Stop everything; returns the generation this stop took.
    Task<int> _winStopAll();
    Task<void> winDungRoiPhat();
    // Runs action after the chain's tail has finished (waiting at most 20 s);
    // its error reaches only this caller.
    template <typename T>
    Task<T> tuanTu(std::function<Task<T>()> action);
    Task<std::optional<std::string>> _winEgressIp();
    Task<std::int64_t> _winHandshake();
    // Liveness watch bound to generation g: connected when check passes,
    // disconnected when death() holds, stop and report after 45 s.
    void winVongCho(std::int64_t periodMs, int g, std::function<Task<bool>()> check,
                    std::function<bool()> death = {});
    void _xoaFileCauHinh();

    void emitStage(TunnelStage s);
    void emitIfCurrent(int g, TunnelStage s);
    // The end of a connect step that threw: its error (logged as "<step> failed")
    // ends attempt g as disconnected. False when there was no error.
    bool endedByError(int g, const char* step, const std::exception_ptr& error);
    void cancelWatch();
    void cancelSupervision();
    // Makes a timer of split routing (its start-up tick) the watch timer, so
    // every stop and every new watch cancels it.
    void adoptWatchTimer(TimerId id);
    // Holds a started engine; the field clears itself when that process ends.
    void holdEngine(std::shared_ptr<ChildProcess> child);
    void dropEngine();
    static ProcessSpec spec(std::string program, std::vector<std::string> args);
    Task<void> runIgnoringFailure(ProcessSpec spec);

    Clock& clock() { return *clock_; }
    ProcessRunner& runner() { return runner_; }

    int generation_ = 0;
    TimerId supervisionTimer_ = 0;
    std::shared_ptr<ChildProcess> engine_;
    std::int64_t probePort_ = 0;
    std::string probeUser_;
    std::string probePassword_;
    int installedGeneration_ = 0;
    std::string handshakeCli_;

private:
    // False once the tunnel is gone: a check whose tool answers later ends there.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    struct Watch;
    struct SplitStart;
    struct Supervision;
    struct SplitRequest;

    Task<void> winConnectSplit(SplitRequest request);
    Task<std::shared_ptr<ChildProcess>> launchSplitEngine(int g);
    Task<void> startupTick(std::shared_ptr<SplitStart> start);
    Task<void> supervisionTick(std::shared_ptr<Supervision> sv);
    void endSupervision(const std::shared_ptr<Supervision>& sv);

    Task<void> winConnectWireGuard(WgPeer peer, int g);
    Task<void> winConnectReality(WgPeer peer, int g);
    Task<bool> caiTrongKhoa(int g, std::string tool);
    Task<std::shared_ptr<ChildProcess>> startRealityEngine(int g);
    Task<void> stopSequence();
    Task<bool> wireGuardAlive(std::optional<std::string> ip0);
    Task<bool> egressChanged(std::optional<std::string> ip0);
    Task<void> watchTick(std::shared_ptr<Watch> w);
    std::string tool(const char* file) const;

    ProcessRunner& runner_;
    Clock* clock_;
    HttpGet httpGet_;
    std::string runnerDir_;
    std::string tempDir_;
    std::string egressUrl_;
    PluginRegistrar* plugins_;
    ProxyProbe probe_;
    PortProbe portBinds_;
    std::shared_ptr<Supervision> supervision_;
    TimerId fileDeleteTimer_ = 0;
    std::shared_ptr<Signal<TunnelStage>> stage_;
    std::shared_ptr<Watch> watch_;
    TimerId adoptedWatchTimer_ = 0;
    Deferred<void> chainTail_;
    // Engines that ended or were killed, kept until no callback of theirs can run.
    std::vector<std::shared_ptr<ChildProcess>> retired_;
};

template <typename T>
Task<T> VpnTunnel::tuanTu(std::function<Task<T>()> action) {
    Deferred<void> previous = chainTail_;
    Deferred<void> mine;
    chainTail_ = mine;
    Task<void> waitPrevious = previous.task();
    co_await withTimeout(*clock_, std::move(waitPrevious), kChainWaitMs);
    try {
        if constexpr (std::is_void_v<T>) {
            co_await action();
            mine.resolve();
        } else {
            T value = co_await action();
            mine.resolve();
            co_return value;
        }
    } catch (...) {
        mine.resolve();
        throw;
    }
}

}  // namespace qx
