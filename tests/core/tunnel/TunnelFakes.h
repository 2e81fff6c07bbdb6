#pragma once
// In-memory stand-ins for the tunnel driver's tests in virtual time: a process
// runner that plays the tunnel programs (answers at once unless told to hang)
// and an IP-echo fetch whose answer follows the fake tunnel state.
#include "base/async/Clock.h"
#include "base/async/Deferred.h"
#include "app/core/tunnel/HttpGet.h"
#include "app/core/tunnel/ProxyProbe.h"
#include "app/core/tunnel/TunnelStage.h"
#include "platform/ports/ProcessRunner.h"
#include "sim/fakes/FakeProcessRunner.h"

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace qx::test {

using Stages = std::vector<TunnelStage>;
inline constexpr auto connecting = TunnelStage::connecting;
inline constexpr auto connected = TunnelStage::connected;
inline constexpr auto disconnected = TunnelStage::disconnected;

// A task run to its end in the background: done, and its value or error.
template <typename T>
struct Outcome {
    bool done = false;
    T value{};
    std::string error;
};
struct VoidOutcome {
    bool done = false;
    std::string error;
};

inline Task<void> driveVoid(Task<void> t, std::shared_ptr<VoidOutcome> o) {
    try {
        co_await t;
    } catch (const std::exception& e) {
        o->error = e.what();
    }
    o->done = true;
}

template <typename T>
Task<void> drive(Task<T> t, std::shared_ptr<Outcome<T>> o) {
    try {
        T v = co_await t;
        o->value = std::move(v);
    } catch (const std::exception& e) {
        o->error = e.what();
    }
    o->done = true;
}

inline std::shared_ptr<VoidOutcome> observe(Task<void> t) {
    auto o = std::make_shared<VoidOutcome>();
    driveVoid(std::move(t), o);
    return o;
}
template <typename T>
std::shared_ptr<Outcome<T>> observe(Task<T> t) {
    auto o = std::make_shared<Outcome<T>>();
    drive(std::move(t), o);
    return o;
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline std::string baseName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

using sim::FakeChild;

// Plays wireguard/amneziawg (service install marker), wg/awg (handshake after N
// queries while installed), sing-box (a FakeChild), taskkill and tasklist.
class FakeTunnelRunner final : public ProcessRunner {
public:
    struct Call {
        std::string program;  // file name only
        std::vector<std::string> args;
        std::int64_t atMs;
    };

    explicit FakeTunnelRunner(Clock& clock) : clock_(clock) {}

    Task<ProcessResult> run(ProcessSpec spec) override {
        calls.push_back({baseName(spec.program), spec.args, clock_.monotonicMs()});
        const std::string key = callKey(calls.back());
        if (hang.count(key)) {
            Deferred<ProcessResult> d;
            held.push_back(d);
            ProcessResult r = co_await d;
            co_return r;
        }
        co_return answer(calls.back());
    }

    std::unique_ptr<ChildProcess> start(ProcessSpec spec) override {
        calls.push_back({baseName(spec.program), spec.args, clock_.monotonicMs()});
        if (missing.count(calls.back().program)) return std::make_unique<NotStarted>();
        auto child = std::make_unique<FakeChild>(1000 + static_cast<std::int64_t>(calls.size()), &engines);
        if (engineLifeMs >= 0) {
            // Ends by itself later, unless it is gone or killed by then.
            FakeChild* raw = child.get();
            clock_.singleShot(engineLifeMs, [this, raw] {
                if (std::find(engines.begin(), engines.end(), raw) != engines.end()) raw->exit(1);
            });
        }
        return child;
    }

    // "tool firstArg", e.g. "wireguard.exe /installtunnelservice".
    static std::string callKey(const Call& c) { return c.program + (c.args.empty() ? "" : " " + c.args[0]); }

    // Finishes the oldest held call as the program would have.
    void releaseHeld(std::size_t i = 0) { held.at(i).resolve(ProcessResult{true, false, false, 0, "", "", ""}); }

    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        for (const auto& c : calls) {
            std::string l = c.program;
            for (const auto& a : c.args) l += " " + a;
            out.push_back(l);
        }
        return out;
    }
    int count(const std::string& program) const {
        int n = 0;
        for (const auto& c : calls) n += c.program == program;
        return n;
    }
    FakeChild* runningEngine() const {
        for (auto* e : engines)
            if (e->isRunning()) return e;
        return nullptr;
    }

    std::set<std::string> hang;     // call keys that never finish until released
    std::set<std::string> missing;  // programs that cannot be started
    std::int64_t engineLifeMs = -1;  // started programs end by themselves after this long (-1: never)
    std::vector<Deferred<ProcessResult>> held;
    std::vector<Call> calls;
    std::vector<FakeChild*> engines;  // the started ones still in existence (owned by the tunnel)
    std::optional<std::string> installed;  // "wireguard.exe" / "amneziawg.exe"
    int handshakeAfter = 0;                // queries answering 0 before a handshake
    int handshakeQueries = 0;
    std::function<std::optional<ProcessResult>(const Call&)> override;  // answers first when set
    std::string tasklistOut = "INFO: No tasks are running which match the specified criteria.\r\n";

private:
    class NotStarted final : public ChildProcess {
    public:
        bool started() const override { return false; }
        bool isRunning() const override { return false; }
        std::int64_t pid() const override { return 0; }
        void kill() override {}
        void onExit(std::function<void(int, bool)> cb) override { cb(-1, true); }
        Task<int> finished() override { co_return -1; }
    };

    ProcessResult answer(const Call& c) {
        ProcessResult r{true, false, false, 0, "", "", ""};
        if (missing.count(c.program)) return ProcessResult{false, false, false, -1, "", "", "No such file"};
        if (override)
            if (auto o = override(c)) return *o;
        const std::string verb = c.args.empty() ? "" : c.args[0];
        if (c.program == "wireguard.exe" || c.program == "amneziawg.exe") {
            if (verb == "/installtunnelservice") installed = c.program;
            if (verb == "/uninstalltunnelservice") {
                if (installed != c.program) r.exitCode = 1;
                else installed.reset();
            }
        } else if (c.program == "wg.exe" || c.program == "awg.exe") {
            if (!installed) return ProcessResult{true, false, false, 1, "", "Unable to access interface", ""};
            ++handshakeQueries;
            const bool shook = handshakeQueries > handshakeAfter;
            r.out = std::string("peerkey=\t") + (shook ? "1700000000" : "0") + "\n";
        } else if (c.program == "taskkill") {
            bool any = false;
            for (auto* e : engines)
                if (e->isRunning()) {
                    e->kill();
                    any = true;
                }
            r.exitCode = any ? 0 : 128;
        } else if (c.program == "tasklist") {
            r.out = tasklistOut;
        }
        return r;
    }

    Clock& clock_;
};

// The IP-echo service as the tunnel changes it: one address without a tunnel,
// another with the WireGuard service installed or an engine running.
class FakeEcho {
public:
    explicit FakeEcho(FakeTunnelRunner& runner) : runner_(runner) {}
    // Answers the requests left hanging; their waiters gave up at their deadline.
    ~FakeEcho() {
        for (auto& d : neverAnswered_) d.resolve(HttpAnswer{});
    }

    HttpGet fetch() {
        return [this](std::string url, std::int64_t connectMs, std::int64_t totalMs) -> Task<HttpAnswer> {
            return answer(this, std::move(url), connectMs, totalMs);
        };
    }

    int requests = 0;
    std::string lastUrl;
    std::int64_t lastConnectMs = 0, lastTotalMs = 0;
    std::string before = "198.51.100.7";
    std::string after = "203.0.113.9";
    bool tunnelChangesIp = true;
    std::optional<HttpAnswer> fixed;  // answers this instead when set
    bool hangForever = false;

private:
    static Task<HttpAnswer> answer(FakeEcho* self, std::string url, std::int64_t connectMs, std::int64_t totalMs) {
        ++self->requests;
        self->lastUrl = url;
        self->lastConnectMs = connectMs;
        self->lastTotalMs = totalMs;
        if (self->hangForever) {
            Deferred<HttpAnswer> never;
            self->neverAnswered_.push_back(never);
            HttpAnswer a = co_await never;
            co_return a;
        }
        if (self->fixed) co_return *self->fixed;
        const bool up = self->runner_.installed.has_value() || self->runner_.runningEngine() != nullptr;
        co_return HttpAnswer{true, 200, (up && self->tunnelChangesIp) ? self->after : self->before};
    }

    FakeTunnelRunner& runner_;
    std::vector<Deferred<HttpAnswer>> neverAnswered_;
};

// The split-routing probe through the local proxy: answers from a script, one
// entry per request (then `otherwise`); an entry may be held until released.
class FakeProbe {
public:
    struct Entry {
        HttpAnswer answer;
        bool hold = false;  // answered only by release()
    };
    static Entry status(int s) { return Entry{HttpAnswer{true, s, ""}, false}; }
    static Entry failure() { return Entry{HttpAnswer{}, false}; }
    static Entry held(HttpAnswer a) { return Entry{std::move(a), true}; }

    explicit FakeProbe(Clock& clock) : clock_(clock) {}
    // Answers what is still held, so no waiting frame outlives the test; the
    // waiters past their deadline have dropped their interest already.
    ~FakeProbe() {
        while (!pending_.empty()) release();
    }

    ProxyProbe probe() {
        return [this](ProxyProbeRequest r) -> Task<HttpAnswer> { return answer(this, std::move(r)); };
    }
    // Answers the oldest held request with its scripted answer.
    void release() {
        auto p = std::move(pending_.front());
        pending_.pop_front();
        p.first.resolve(p.second);
    }
    std::size_t heldCount() const { return pending_.size(); }

    std::deque<Entry> script;
    Entry otherwise = status(204);
    std::vector<ProxyProbeRequest> requests;
    std::vector<std::int64_t> atMs;

private:
    static Task<HttpAnswer> answer(FakeProbe* self, ProxyProbeRequest r) {
        self->requests.push_back(r);
        self->atMs.push_back(self->clock_.monotonicMs());
        Entry e = self->otherwise;
        if (!self->script.empty()) {
            e = self->script.front();
            self->script.pop_front();
        }
        if (e.hold) {
            Deferred<HttpAnswer> d;
            self->pending_.emplace_back(d, e.answer);
            HttpAnswer a = co_await d;
            co_return a;
        }
        co_return e.answer;
    }

    Clock& clock_;
    std::deque<std::pair<Deferred<HttpAnswer>, HttpAnswer>> pending_;
};

}  // namespace qx::test
