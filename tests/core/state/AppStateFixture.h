/*
 * Lets tests drive a whole AppState without network, tunnel or real time. deps() bundles the fakes
 * and factories; make() or boot() builds the state from them, and the factories leave plain
 * pointers to the backend and tunnel that the state owns. Scripted calls pass through step(),
 * where they can be held, delayed or made to fail, and their answers are read from public fields
 * afterwards. Waiting work moves on when the virtual clock does, so a test uses run() or advances
 * the clock before it looks at results. TearDown lets pending work finish before it destroys the
 * state.
 */
#pragma once
// Test bench of the application state: a virtual clock, recording fakes of every
// port, the real settings store over a fake secure storage, and an AppState
// built on them (directly, or through AppState::boot).
#include "app/core/api/ApiConfig.h"
#include "app/core/api/ApiException.h"
#include "base/async/Combinators.h"
#include "base/async/Deferred.h"
#include "app/core/i18n/Languages.h"
#include "app/core/state/AppState.h"
#include "sim/clock/VirtualClock.h"
#include "sim/fakes/FakeSecureStorage.h"
#include "sim/fakes/Scripted.h"
#include "tests/support/AppStateTestAccess.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace qx::test {

// Makes an error ready to hand to throwOn(). By default it carries no status and is not marked as
// coming from the backend.
inline std::exception_ptr apiError(std::string message, std::optional<int> status = std::nullopt,
                                   std::string code = {}, bool fromBackend = false) {
    return std::make_exception_ptr(ApiException(std::move(message), status, std::move(code), fromBackend));
}

inline ServerModel srv(std::string id, std::string cc = "sg", int load = 10, bool blocked = false,
                       std::string ipAddress = {}, std::string state = {}) {
    ServerModel s;
    s.id = id;
    s.countryCode = cc;
    s.country = cc == "vn" ? "Vietnam" : cc == "sg" ? "Singapore" : cc;
    s.state = state;
    s.ipAddress = ipAddress.empty() ? "10.0.0." + id : ipAddress;
    s.load = load;
    s.blockedHere = blocked;
    return s;
}

// Base of the fakes here: Scripted (hold, fail, later, ...) plus raising a chosen exception.
class ScriptedPort : public sim::Scripted {
public:
    using sim::Scripted::Scripted;
    // The next `times` calls of method (-1: all) raise error (after the script's delay).
    void throwOn(const std::string& method, std::exception_ptr error, int times = -1) {
        // A second call for the same method replaces both the earlier error and its remaining
        // count.
        throws_[method] = {std::move(error), times};
    }
    void stopThrowing(const std::string& method) { throws_.erase(method); }

protected:
    // QCoro moves a returned lvalue out of its place: members are returned as copies.
    template <typename T>
    static T copyOf(const T& v) {
        return v;
    }
    // The error is looked up after enter() returns, so throwOn() or stopThrowing() still affects a
    // call that is already waiting. Both strings are taken by value because the coroutine may
    // outlive the caller's temporaries.
    Task<void> step(std::string method, std::string args = {}) {
        co_await enter(method, args);
        auto it = throws_.find(method);
        if (it == throws_.end()) co_return;
        // Copied out first, because the next line may erase the entry that holds it.
        std::exception_ptr e = it->second.first;
        // With times = 2 the first call lowers the count to 1, the second reaches 0 and removes
        // the entry but still throws, and the third passes. A count of -1 is never lowered, so it
        // lasts until stopThrowing().
        if (it->second.second > 0 && --it->second.second == 0) throws_.erase(it);
        std::rethrow_exception(e);
    }

private:
    std::map<std::string, std::pair<std::exception_ptr, int>> throws_;
};

// Answers are read after step(), so a test can change a field while a call is held and the call
// returns the new value. Logins and logout also write to the token store they share with the
// state.
class FakeBackend final : public AppBackend, public ScriptedPort {
public:
    FakeBackend(Clock& clock, SecureTokenStore::Ptr store) : ScriptedPort(clock), store_(std::move(store)) {}

    // Answers.
    Json appConfig = Json::object();
    UserModel profile{"u1", "a@b.c", "P1", std::nullopt};
    std::vector<ServerModel> serverList;
    std::map<std::string, std::vector<ServerModel>> serversByCountry;  // wins over serverList
    std::vector<ServerModel> bestServers;
    // Becomes the value of lastCc() once getBestServers() gets past its step; until then lastCc()
    // stays "-".
    std::string bestCc = "-";
    std::vector<ServerModel> optimalList;
    std::vector<std::string> favoriteKeys;
    std::string otpId = "otp-1";
    std::string issuedToken = "tok-new";
    DeviceRegistration registration{"10.8.0.7/32", "c2VydmVycHVibGlja2V5c2VydmVycHVibGlja2V5MDA=", "1.2.3.4:51820",
                                    "1.1.1.1", "", ""};
    GeoIp geo;
    std::deque<GeoIp> geoQueue;  // answered first, one per call
    Json catalogRaw = Json::object();
    Json latencyRaw = Json::object();
    bool connectivity = true, connectivityMoi = true, trace = true;
    std::vector<std::string> fcmTokens;
    // Runs as a registration reaches the backend; may throw to refuse it.
    std::function<void()> onRegister;
    // The backend's view of this device: a registration that lands makes it
    // registered, a revoke that lands cancels whatever was registered before it.
    bool registered = false;

    // What was heard.
    BackendHooks hooks;
    // Counts the calls of nghiHuuKetNoi().
    int retired = 0;
    std::vector<std::pair<bool, bool>> vpnChanges;
    std::vector<std::string> favoriteOps;  // "+key" / "-key"

    // Kept so that a test can call the hooks itself and play the backend's part.
    void setHooks(BackendHooks h) override { hooks = std::move(h); }
    std::string lastCc() const override { return lastCc_; }
    void nghiHuuKetNoi() override {
        ++retired;
        record("nghiHuuKetNoi");
    }
    void vpnDoiTrangThai(bool changed, bool tunnelOff) override { vpnChanges.emplace_back(changed, tunnelOff); }

    Task<Json> getAppConfig() override {
        co_await step("getAppConfig");
        co_return copyOf(appConfig);
    }
    Task<std::string> loginAnonymous() override {
        co_await step("loginAnonymous");
        // The token is stored after step(), so a login that is held or fails leaves the stored
        // token untouched.
        co_await store_->setToken("tok-anon");
        co_return std::string("tok-anon");
    }
    Task<std::string> sendOtp(std::string email) override {
        co_await step("sendOtp", email);
        co_return copyOf(otpId);
    }
    Task<std::string> verifyOtp(std::string code, std::string id) override {
        // Arguments are joined with "|" for the script's record, here as code|id.
        co_await step("verifyOtp", code + "|" + id);
        co_await store_->setToken(issuedToken);
        co_return copyOf(issuedToken);
    }
    Task<std::string> loginSocial(std::string token, std::string type) override {
        co_await step("loginSocial", token + "|" + type);
        co_await store_->setToken(issuedToken);
        co_return copyOf(issuedToken);
    }
    Task<Json> linkEmail(std::string code, std::string id) override {
        co_await step("linkEmail", code + "|" + id);
        co_return Json::object();
    }
    Task<UserModel> getProfile() override {
        co_await step("getProfile");
        co_return copyOf(profile);
    }
    Task<std::vector<ServerModel>> getServers(std::string country) override {
        co_await step("getServers", country);
        // An entry for the country wins even if its list is empty; serverList answers just for
        // countries without an entry.
        auto it = serversByCountry.find(country);
        co_return copyOf(it != serversByCountry.end() ? it->second : serverList);
    }
    Task<std::vector<ServerModel>> getBestServers(std::string country) override {
        co_await step("getBestServers", country);
        lastCc_ = bestCc;
        co_return copyOf(bestServers);
    }
    Task<std::vector<ServerModel>> getOptimalList(std::string country) override {
        co_await step("getOptimalList", country);
        co_return copyOf(optimalList);
    }
    Task<std::vector<std::string>> getFavorites() override {
        co_await step("getFavorites");
        co_return copyOf(favoriteKeys);
    }
    Task<void> addFavorite(std::string key) override {
        // Noted before the wait, so the order of requests shows even for calls that are held or
        // fail. favoriteKeys is not changed: getFavorites() keeps answering what the test put
        // there.
        favoriteOps.push_back("+" + key);
        co_await step("addFavorite", key);
    }
    Task<void> removeFavorite(std::string key) override {
        favoriteOps.push_back("-" + key);
        co_await step("removeFavorite", key);
    }
    Task<DeviceRegistration> registerDevice(std::string proto, std::string publicKey, std::string serverId,
                                            std::optional<std::string> prefetch) override {
        // A missing prefetch is recorded as an empty string, so the record cannot tell it from one
        // that is present but empty.
        co_await step("registerDevice", proto + "|" + publicKey + "|" + serverId + "|" + prefetch.value_or(""));
        // Runs after the wait and before the flag is set, so an exception from it leaves
        // registered as it was.
        if (onRegister) onRegister();
        registered = true;
        co_return copyOf(registration);
    }
    Task<void> revokeDevice() override {
        co_await step("revokeDevice");
        // Changed on landing, not on sending: a revoke sent before a registration but held until
        // after it still leaves the device unregistered.
        registered = false;
    }
    Task<std::vector<DeviceInfo>> getDevices() override {
        co_await step("getDevices");
        co_return std::vector<DeviceInfo>{};
    }
    Task<void> deleteDevice(std::string id) override { co_await step("deleteDevice", id); }
    Task<void> deleteAccount() override { co_await step("deleteAccount"); }
    Task<void> logout() override {
        co_await step("logout");
        // A logout that fails in step() never gets here, so the stored token survives it.
        co_await store_->clear();
    }
    Task<void> registerFcmToken(std::string token) override {
        fcmTokens.push_back(token);
        co_await step("registerFcmToken", token);
    }
    Task<QrCode> qrGenerate() override {
        co_await step("qrGenerate");
        co_return QrCode{"code", "sid"};
    }
    Task<QrPollResult> qrPoll(std::string sessionId) override {
        co_await step("qrPoll", sessionId);
        co_return QrPollResult{};
    }
    Task<Json> getGameCatalogRaw(int version) override {
        co_await step("getGameCatalogRaw", std::to_string(version));
        co_return copyOf(catalogRaw);
    }
    Task<Json> getGameLatencyRaw(std::vector<std::string> ids) override {
        std::string a;
        // Joins the ids with commas, so {"a", "b"} is recorded as "a,b".
        for (auto& i : ids) a += (a.empty() ? "" : ",") + i;
        co_await step("getGameLatencyRaw", a);
        co_return copyOf(latencyRaw);
    }
    Task<GeoIp> getGeoIp() override {
        co_await step("getGeoIp");
        if (!geoQueue.empty()) {
            // Taken after the wait, so overlapping calls get their answers in the order they land,
            // not the order they were made. Once the queue is empty, geo answers.
            GeoIp g = geoQueue.front();
            geoQueue.pop_front();
            co_return g;
        }
        co_return copyOf(geo);
    }
    Task<bool> probeConnectivity() override {
        co_await step("probeConnectivity");
        co_return connectivity;
    }
    Task<bool> probeConnectivityMoi() override {
        co_await step("probeConnectivityMoi");
        co_return connectivityMoi;
    }
    Task<bool> probeTrace1111() override {
        co_await step("probeTrace1111");
        co_return trace;
    }

private:
    SecureTokenStore::Ptr store_;
    std::string lastCc_ = "-";
};

// Stages go out through clock.post, as the real driver delivers them.
class FakeTunnel final : public AppTunnel, public ScriptedPort {
public:
    explicit FakeTunnel(Clock& clock) : ScriptedPort(clock), clock_(clock) {}

    // What isConnected() and refreshStage() report. A test may set it by hand to stand for a
    // tunnel that is already up.
    bool running = false;
    // What connect() leads to (none: nothing after connecting).
    std::optional<TunnelStage> connectOutcome = TunnelStage::connected;
    // At 0 the outcome is emitted as soon as the step ends; above 0 there is a further wait,
    // during which a stop can still cancel it.
    std::int64_t outcomeDelayMs = 0;
    struct ConnectCall {
        WgPeer peer;
        std::vector<std::string> ranges, programs, perApp;
    };
    std::vector<ConnectCall> connects;
    std::vector<std::pair<std::string, std::string>> notificationInfo;
    std::vector<TunnelStage> emitted;

    // Emits a stage the way the driver does (after the caller returned).
    void emitStage(TunnelStage s) {
        // Recorded at once, while listeners hear of it when the clock runs the posted call. The
        // list can therefore be ahead of what the state has seen.
        emitted.push_back(s);
        clock_.post([this, s] { sig_.notify(s); });
    }

    // As the driver: a stop takes a new generation, and a start that finds a
    // newer one after a wait gives up without an outcome.
    Task<void> connect(WgPeer peer, std::vector<std::string> ranges, std::vector<std::string> programs,
                       std::vector<std::string> perApp) override {
        // Recorded before any wait, so attempts that later fail or are overtaken are counted too.
        connects.push_back({peer, ranges, programs, perApp});
        // The first connect takes generation 1. If disconnect() runs while it waits, the counter
        // becomes 2, and the check after the step sees 2 != 1 and returns without an outcome. A
        // second connect overtakes the first in the same way.
        const int g = ++generation_;
        emitStage(TunnelStage::connecting);
        co_await step("connect", peer.endpoint);
        if (!connectOutcome || generation_ != g) co_return;
        TunnelStage out = *connectOutcome;
        auto finish = [this, out, g] {
            // Checked again because the delayed outcome may fire after a stop; without this a late
            // "connected" would follow "disconnected" and set running again.
            if (generation_ != g) return;
            running = out == TunnelStage::connected;
            emitStage(out);
        };
        if (outcomeDelayMs > 0)
            clock_.singleShot(outcomeDelayMs, finish);
        else
            finish();
    }
    Task<void> disconnect() override {
        // Raised before the wait, so even a disconnect that is held or fails already cancels a
        // pending connect.
        ++generation_;
        co_await step("disconnect");
        running = false;
        emitStage(TunnelStage::disconnected);
    }
    Signal<TunnelStage>& stage() override { return sig_; }
    Task<bool> isConnected() override {
        co_await step("isConnected");
        co_return running;
    }
    Task<void> refreshStage() override {
        co_await step("refreshStage");
        // Reports the current state without changing it, so the same stage may be emitted twice in
        // a row.
        emitStage(running ? TunnelStage::connected : TunnelStage::disconnected);
    }
    Task<void> setNotificationInfo(std::string flag, std::string location) override {
        notificationInfo.emplace_back(flag, location);
        co_await step("setNotificationInfo", location);
    }

private:
    Clock& clock_;
    Signal<TunnelStage> sig_;
    int generation_ = 0;
};

// Answers after the scripted time on the virtual clock; a time at or above the
// time-out answers "no answer" at the time-out.
class FakeProber final : public TcpProber {
public:
    explicit FakeProber(Clock& clock) : clock_(clock) {}
    std::map<std::string, int> msByHost;  // missing: no answer
    std::vector<std::string> probed;
    int inFlight = 0, maxInFlight = 0;

    Task<int> connectMs(std::string host, int port, std::int64_t timeoutMs) override {
        probed.push_back(host + ":" + std::to_string(port));
        auto it = msByHost.find(host);
        const int ms = it == msByHost.end() ? kNoAnswerMs : it->second;
        ++inFlight;
        // Keeps the highest number of probes that were open together, which lets a test check a
        // limit on parallel probing.
        maxInFlight = std::max(maxInFlight, inFlight);
        // Waits for the shorter of the two times. With a time-out of 1000, a host set to 80
        // answers 80 after 80 ms, while one set to 1000 answers kNoAnswerMs after 1000 ms.
        const std::int64_t wait = ms < timeoutMs ? ms : timeoutMs;
        co_await delay(clock_, wait);
        --inFlight;
        co_return ms < timeoutMs ? ms : kNoAnswerMs;
    }

private:
    Clock& clock_;
};

class FakeProbes final : public NetProbes, public ScriptedPort {
public:
    using ScriptedPort::ScriptedPort;
    std::map<std::string, double> tcpMs;   // host -> ms; missing: none
    std::map<std::string, double> icmpMs;  // ip -> ms; missing: none
    DirectLatencyMap direct;
    GameProfiles builtin;
    // By default the machine has a single adapter with a private IPv4 address.
    std::vector<NetAdapter> adapters{{"Ethernet", {"192.168.1.20"}}};

    Task<std::optional<double>> tcpConnectMs(std::string host, int port) override {
        co_await step("tcpConnectMs", host + ":" + std::to_string(port));
        auto it = tcpMs.find(host);
        if (it == tcpMs.end()) co_return std::nullopt;
        co_return it->second;
    }
    Task<std::optional<double>> icmpPingMs(std::string ipv4, int count, bool boSom) override {
        // Recorded as address|count|flag, with the flag as 1 or 0. The count and flag have no
        // effect on the answer.
        co_await step("icmpPingMs", ipv4 + "|" + std::to_string(count) + "|" + (boSom ? "1" : "0"));
        auto it = icmpMs.find(ipv4);
        if (it == icmpMs.end()) co_return std::nullopt;
        co_return it->second;
    }
    Task<DirectLatencyMap> measureDirect(GameLatencyData, std::vector<std::string>, std::int64_t limitMs) override {
        // The limit is recorded but not applied: the answer is direct, however small the limit.
        co_await step("measureDirect", std::to_string(limitMs));
        co_return copyOf(direct);
    }
    Task<GameProfiles> loadBuiltinCatalog() override {
        co_await step("loadBuiltinCatalog");
        co_return copyOf(builtin);
    }
    Task<std::vector<NetAdapter>> networkAdapters() override {
        co_await step("networkAdapters");
        co_return copyOf(adapters);
    }
};

// The log... methods all end in event(), so a test finds everything but non-fatal errors in one
// list, in the order it happened.
class FakeTelemetry final : public AppTelemetry {
public:
    struct Ev {
        std::string name;
        EventParams params;
    };
    std::vector<Ev> events;
    std::vector<std::pair<std::string, std::string>> nonFatal;

    std::vector<std::string> names() const {
        std::vector<std::string> n;
        for (auto& e : events) n.push_back(e.name);
        return n;
    }
    // Searches from the newest event back and gives null if there is none. The pointer goes into
    // the events vector, so a later event may invalidate it; use it before the state does more
    // work.
    const Ev* last(const std::string& name) const {
        for (auto it = events.rbegin(); it != events.rend(); ++it)
            if (it->name == name) return &*it;
        return nullptr;
    }

    void event(const std::string& name, const EventParams& params) override { events.push_back({name, params}); }
    void logLogin(const std::string& method) override { event("login", EventParams{{"method", method}}); }
    void logConnectTap(const std::string& src) override { event("connect_tap", EventParams{{"src", src}}); }
    void logConnecting() override { event("vpn_connecting", EventParams::object()); }
    void logConnect(const std::string& country, const EventParams& metrics) override {
        event("vpn_connected", withMembers(EventParams{{"country", country}}, metrics));
    }
    void logConnectFailed(const std::string& reason, const EventParams& extra) override {
        event("vpn_connect_failed", withMembers(EventParams{{"reason", reason}}, extra));
    }
    void logDisconnect(const EventParams& seconds, const EventParams& esc, const EventParams& extra,
                       const EventParams& sv) override {
        event("vpn_disconnect",
              withMembers(EventParams{{"seconds", seconds}, {"esc", esc}, {"sv", sv}}, extra));
    }
    void logServerSwitch(const EventParams& from, const EventParams& to, const EventParams& reason,
                         const EventParams& sv, const EventParams& sv2, const EventParams& nk, const EventParams& t,
                         const EventParams& extra) override {
        event("server_switch", withMembers(EventParams{{"from", from},
                                                       {"to", to},
                                                       {"reason", reason},
                                                       {"sv", sv},
                                                       {"sv2", sv2},
                                                       {"nk", nk},
                                                       {"t", t}},
                                           extra));
    }
    void logServerSelect(const std::string& country) override {
        event("server_select", EventParams{{"country", country}});
    }
    void recordNonFatal(const std::string& reason, const std::string& message) override {
        // Kept apart from events, so names() does not show these.
        nonFatal.emplace_back(reason, message);
    }
};

class FakeGoogle final : public GoogleSignInPort, public ScriptedPort {
public:
    using ScriptedPort::ScriptedPort;
    bool cancel = false;
    GoogleTokens tokens{std::string("g-access"), std::string("g-id")};
    std::optional<GoogleSignInConfig> config;

    void configure(GoogleSignInConfig c) override { config = std::move(c); }
    Task<void> signOut() override { co_await step("signOut"); }
    Task<std::optional<std::string>> signIn() override {
        co_await step("signIn");
        // An empty account stands for a sign-in the user gave up, which is a normal result and not
        // an error. An error is scripted with throwOn("signIn", ...).
        if (cancel) co_return std::nullopt;
        co_return std::string("acct");
    }
    Task<GoogleTokens> authentication(std::string account) override {
        co_await step("authentication", account);
        co_return copyOf(tokens);
    }
};

class FakePush final : public PushPort, public ScriptedPort {
public:
    using ScriptedPort::ScriptedPort;
    std::string token = "fcm-1";
    std::vector<std::function<void(std::string)>> listeners;

    Task<void> requestPermission() override { co_await step("requestPermission"); }
    Task<std::string> getToken() override {
        co_await step("getToken");
        co_return copyOf(token);
    }
    void onTokenRefresh(std::function<void(std::string)> l) override { listeners.push_back(std::move(l)); }
    // Calls the listeners directly on the caller's stack, without the clock. They are never
    // removed, so do not call this after the state that registered them is gone.
    void refresh(const std::string& t) {
        for (auto& l : listeners) l(t);
    }
};

class AppStateFixture : public ::testing::Test {
protected:
    // Declared first and so destroyed last, because the fakes below hold references to this clock.
    sim::ScopedVirtualClock vclock;
    sim::VirtualClock& clock = *vclock;
    // The fixed seed makes random choices repeat from run to run.
    SeededRandom rng{42};
    std::shared_ptr<sim::FakeSecureStorage> storage = std::make_shared<sim::FakeSecureStorage>(clock);
    SecureTokenStore::Ptr store;
    std::shared_ptr<FakeProber> prober = std::make_shared<FakeProber>(clock);
    std::shared_ptr<FakeProbes> probes = std::make_shared<FakeProbes>(clock);
    std::shared_ptr<FakeTelemetry> telemetry = std::make_shared<FakeTelemetry>();
    std::shared_ptr<FakeGoogle> google = std::make_shared<FakeGoogle>(clock);
    std::shared_ptr<FakePush> push = std::make_shared<FakePush>(clock);
    std::string systemLang = "en";
    // Set when the state is made (owned by it).
    FakeBackend* backend = nullptr;
    FakeTunnel* tunnel = nullptr;
    std::unique_ptr<AppState> state;
    int notifications = 0;

    void SetUp() override {
        // The random source, the API configuration and the language are shared by the whole
        // process. They are set here and again in TearDown so that no test inherits them from
        // another.
        Random::setInstance(&rng);
        ApiConfig::reset();
        setGLang("vi");
        // Opened here, so the store is ready before a test asks for the state.
        store = run(SecureTokenStore::create(storage));
    }

    void TearDown() override {
        if (state) {
            // Stopped before the clock moves, so that the watch does not keep running through the
            // ten virtual minutes below.
            state->stopProfileWatch();
            clock.advance(600'000);  // let pending work end before the state goes
            state.reset();
        }
        clock.advance(60'000);
        ApiConfig::reset();
        setGLang("vi");
        // rng is a member of the fixture, so the global pointer must not outlive it.
        Random::setInstance(nullptr);
    }

    // Runs a task to its end in virtual time (at most maxMs).
    template <typename T>
    T run(Task<T> task, std::int64_t maxMs = 120'000) {
        SharedResult<T> r(std::move(task));
        clock.advanceUntil([&] { return r.isReady(); }, maxMs);
        // Turns a task that never ends, such as one held by the script, into a test failure. The
        // limit is in virtual time, so it costs little real time.
        if (!r.isReady()) throw std::runtime_error("task did not finish in virtual time");
        return wait(r);
    }
    // Starts a task and leaves it running; await the result with wait() later.
    template <typename T>
    SharedResult<T> start(Task<T> task) {
        return SharedResult<T>(std::move(task));
    }
    // The result of a finished task; its error is rethrown here.
    template <typename T>
    static T wait(SharedResult<T> r) {
        // This function does not move the clock, so it can do nothing for an unfinished task.
        // Advance the clock first, or use run().
        if (!r.isReady()) throw std::runtime_error("task not finished");
        // Shared boxes rather than locals, because capture() is a coroutine that keeps its own
        // hold on them. The optional lets T be a type without a default constructor.
        auto v = std::make_shared<std::optional<detail::Stored<T>>>();
        auto e = std::make_shared<std::exception_ptr>();
        capture(r, v, e);  // ready: completes inline
        // Rethrown here, in ordinary code, so that EXPECT_THROW and similar checks see the task's
        // own error.
        if (*e) std::rethrow_exception(*e);
        if constexpr (!std::is_void_v<T>) return std::move(**v);
    }

    // The factories capture this, so the result must not be used after the fixture is gone.
    AppDeps deps() {
        AppDeps d;
        d.clock = &clock;
        d.random = &rng;
        auto st = store;
        // Gives out the store opened in SetUp, so what a test saved through it beforehand is there
        // when the state boots.
        d.openStore = [st] { return SharedResult<SecureTokenStore::Ptr>(ready(st)); };
        d.makeApi = [this](SecureTokenStore::Ptr s) {
            auto b = std::make_unique<FakeBackend>(clock, std::move(s));
            backend = b.get();
            // Runs after the backend pointer is set and before the state gets the object, so
            // errors scripted here already apply to the calls made during boot.
            configureBackend(*b);
            return std::unique_ptr<AppBackend>(std::move(b));
        };
        d.makeTunnel = [this] {
            auto t = std::make_unique<FakeTunnel>(clock);
            tunnel = t.get();
            configureTunnel(*t);
            return std::unique_ptr<AppTunnel>(std::move(t));
        };
        d.prober = prober;
        d.probes = probes;
        d.telemetry = telemetry;
        d.google = google;
        d.push = push;
        // Read at the time of the call, so a change to systemLang after deps() still counts.
        d.deviceLang = [this] { return systemLang; };
        d.googleServerClientId = "test-client-id";
        return d;
    }

    // Hooks to script the fakes before the state sees them.
    std::function<void(FakeBackend&)> configureBackend = [](FakeBackend&) {};
    std::function<void(FakeTunnel&)> configureTunnel = [](FakeTunnel&) {};

    // An AppState made directly (no boot steps), stage handling subscribed.
    AppState& make() {
        AppDeps d = deps();
        // Must come before d is moved into the state on the next line. It also sets the backend
        // pointer; the tunnel pointer stays null until makeTunnel is called.
        auto api = d.makeApi(store);
        state = std::make_unique<AppState>(std::move(d), std::move(api), store);
        // Added after construction, so notifications does not count anything the constructor
        // announced.
        state->addListener([this] { ++notifications; });
        return *state;
    }
    // An AppState made by AppState::boot, run to its end.
    AppState& boot() {
        // Boot runs under the same limit of 120'000 virtual ms, so a step held by the script makes
        // this throw. Use configureBackend or configureTunnel to script failures for it.
        AppState* s = run(AppState::boot(deps()));
        // Boot hands over a plain pointer and the fixture takes ownership here. Notifications sent
        // during boot came before the listener and are not counted.
        state.reset(s);
        state->addListener([this] { ++notifications; });
        return *state;
    }

    // Reads the fake storage directly, past the token store. A missing key gives nullopt, which
    // differs from a stored empty string.
    std::optional<std::string> stored(const std::string& key) const {
        auto it = storage->data.find(key);
        if (it == storage->data.end()) return std::nullopt;
        return it->second;
    }
    // Writes past the token store and replaces an existing value; use it to prepare what an
    // earlier run left behind.
    void put(const std::string& key, const std::string& value) { storage->data[key] = value; }

private:
    // Wraps a value as a task that is finished at once, the form openStore has to return.
    static Task<SecureTokenStore::Ptr> ready(SecureTokenStore::Ptr p) { co_return p; }
    template <typename T>
    static Task<void> capture(SharedResult<T> r, std::shared_ptr<std::optional<detail::Stored<T>>> v,
                              std::shared_ptr<std::exception_ptr> e) {
        // Errors are caught inside the coroutine because wait() drops the returned task, and an
        // exception kept there would be lost.
        try {
            if constexpr (std::is_void_v<T>) {
                co_await r;
                // A void task has no value to keep, but filling the box still marks it as
                // finished.
                v->emplace();
            } else {
                T x = co_await r;
                v->emplace(std::move(x));
            }
        } catch (...) {
            *e = std::current_exception();
        }
    }
};

}  // namespace qx::test
