/*
 * Fixture and coroutine helpers that let a test start a client call, drive it to its end and read
 * the outcome as plain data. SetUp points the process-wide Deployment, ApiConfig and debug sink at
 * this fixture, and TearDown puts them back after the client is gone. The run helpers pass a task
 * to a capture coroutine that fills a shared Result, while pumpUntil turns the event loop until
 * that Result is done. The collected debug lines are shared state too: attempts reads the tried
 * hosts from them, and timeouts uses them to tell which held requests have expired.
 */
#pragma once
// Test kit for the backend client: an in-memory token store, loopback TLS servers
// playing the default, second and configuration hosts, and a pump that runs the
// real event loop while moving virtual time only when the client waits on
// nothing but timers (or on requests a server holds on purpose).
#include "app/core/api/Api.h"
#include "app/core/api/ApiConfig.h"
#include "app/core/config/Deployment.h"
#include "base/log/DebugLog.h"
#include "sim/clock/VirtualClock.h"
#include "sim/testserver/TestPki.h"
#include "sim/testserver/TlsTestServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qx::apitest {

using nlohmann::json;
using sim::HttpRequest;
using sim::HttpResponse;
using sim::TlsTestServer;

class MemoryStore final : public ApiTokenStore {
public:
    std::string id = "dev-0001";
    std::optional<std::string> tok;
    int clears = 0;

    std::string deviceId() const override { return id; }
    // A copy: QCoro's co_return of a non-const lvalue moves from it.
    Task<std::optional<std::string>> token() override {
        std::optional<std::string> t = tok;
        co_return t;
    }
    Task<void> setToken(std::string value) override {
        tok = std::move(value);
        co_return;
    }
    Task<void> clear() override {
        // Counts calls, so a clear with no token stored still shows up in a test.
        ++clears;
        tok.reset();
        co_return;
    }
};

// Outcome of one task. done is set after a return and after a throw alike, so success is told by
// value, not by done. If the pump gives up first, all three members are still unset.
template <typename T>
struct Result {
    bool done = false;
    std::optional<T> value;
    std::exception_ptr error;

    // Rethrows the stored exception to get at its type, so a class derived from E matches too and
    // comes back as its E part. Both "no error" and "an error of another type" give nullopt.
    template <typename E>
    std::optional<E> errorAs() const {
        if (!error) return std::nullopt;
        try {
            std::rethrow_exception(error);
        } catch (const E& e) {
            return e;
        } catch (...) {
        }
        return std::nullopt;
    }
};

// Callers drop the returned task and watch out instead. The coroutine holds its own reference to
// out, so a call that ends after run has given up still writes to live memory.
template <typename T>
Task<void> captureInto(Task<T> t, std::shared_ptr<Result<T>> out) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await t;
        } else {
            T v = co_await t;
            out->value = std::move(v);
        }
    } catch (...) {
        out->error = std::current_exception();
    }
    out->done = true;
}

inline HttpResponse ok(const json& data) {
    return HttpResponse::json(200, QByteArray::fromStdString(json{{"success", true}, {"data", data}}.dump()));
}

// Parses with exceptions off: a malformed body gives a discarded value, for which keysOf returns
// an empty set, so the test fails on a comparison rather than a throw.
inline json bodyOf(const HttpRequest& r) { return json::parse(r.body.toStdString(), nullptr, false); }

// A monostate stands in for void results.
struct Nothing {};

class ApiNet : public ::testing::Test {
protected:
    sim::VirtualClock clock;
    std::unique_ptr<TlsTestServer> main, second, cms;
    std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
    std::unique_ptr<Api> api;
    std::vector<std::string> lines;
    std::function<void(const std::string&)> onLine;
    int held = 0;  // requests the servers keep unanswered on purpose

    void SetUp() override {
        main = std::make_unique<TlsTestServer>();
        second = std::make_unique<TlsTestServer>();
        cms = std::make_unique<TlsTestServer>();
        ASSERT_TRUE(main->start() && second->start() && cms->start());
        Deployment d = Deployment::builtIn();
        d.apiHost = main->hostPort().toStdString();
        d.apiHost2 = second->hostPort().toStdString();
        d.geoIpHost = cms->hostPort().toStdString();
        d.probeHost = cms->hostPort().toStdString();
        d.traceUrl = "https://" + cms->hostPort().toStdString() + "/cdn-cgi/trace";
        Deployment::setCurrent(d);
        ApiConfig::reset();
        setDebugSink([this](const std::string& l) {
            lines.push_back(l);
            if (onLine) onLine(l);
        });
        makeApi();
    }

    // Replaces the current client but keeps store, clock and servers, so a test can call it again
    // to act out a restart with the token kept.
    void makeApi() {
        ApiOptions o;
        o.store = store;
        o.identity.appVersion = [] { return std::string("0.0.36"); };
        // Outer spaces, a two-byte UTF-8 letter and a control byte, to exercise whatever cleans
        // the name. The hex escape ends at 01 because L is not a hex digit.
        o.identity.deviceName = [] { return std::string("  PC-\xC3\xA9\x01Lab  "); };
        o.identity.deviceType = [] { return std::string("desktop"); };
        o.identity.lang = [] { return std::string("vi"); };
        o.tr = [](const std::string& k) { return "tr:" + k; };
        o.clock = &clock;
        o.tls = sim::TestPki::instance().clientConfig();
        api = std::make_unique<Api>(std::move(o));
    }

    void TearDown() override {
        // Let the background work (probes, gentle closes) end before the client goes.
        pumpUntil([this] { return api->requestsInFlight() == 0; }, 2000);
        api.reset();
        QCoreApplication::processEvents();
        // The sink captures this fixture, so it has to go before the fixture does; it stays until
        // the client is destroyed so that late lines still have somewhere to land.
        setDebugSink({});
        ApiConfig::reset();
        Deployment::setCurrent(Deployment::builtIn());
    }

    // Routes should hold a request through this rather than HttpResponse::never(): without the
    // count, pumpUntil sees one request in flight and none held, keeps virtual time still, and the
    // client's timeout cannot fire.
    HttpResponse never() {
        ++held;
        return HttpResponse::never();
    }

    int timeouts() const {
        int n = 0;
        for (const auto& l : lines)
            if (l.find("kq=TimeoutException") != std::string::npos) ++n;
        return n;
    }

    // Real events always; virtual time (50 ms steps) only when every request in
    // flight is one a server holds.
    template <typename Pred>
    bool pumpUntil(Pred done, int realLimitMs = 5000) {
        QElapsedTimer t;
        t.start();
        while (!done()) {
            if (t.elapsed() > realLimitMs) return false;
            QEventLoop loop;
            QTimer::singleShot(1, &loop, &QEventLoop::quit);
            loop.exec();
            // Checked again after the loop turn, so virtual time does not move once the condition
            // holds.
            if (done()) break;
            const int inFlight = api ? api->requestsInFlight() : 0;
            // held does not go down, so expired requests are taken off through the log. With held
            // 2 and one timeout logged, one request in flight lets time move, while two mean a
            // real reply is still due.
            if (inFlight == 0 || inFlight <= held - timeouts()) clock.advance(50);
        }
        return true;
    }

    template <typename T>
    Result<T> run(Task<T> task, int realLimitMs = 5000) {
        auto r = std::make_shared<Result<T>>();
        captureInto(std::move(task), r);
        EXPECT_TRUE(pumpUntil([&] { return r->done; }, realLimitMs)) << "request did not end";
        return *r;
    }
    Result<Nothing> runVoid(Task<void> task, int realLimitMs = 5000) {
        auto r = std::make_shared<Result<Nothing>>();
        captureVoid(std::move(task), r);
        EXPECT_TRUE(pumpUntil([&] { return r->done; }, realLimitMs)) << "request did not end";
        return *r;
    }
    static Task<void> captureVoid(Task<void> t, std::shared_ptr<Result<Nothing>> out) {
        try {
            co_await t;
            out->value = Nothing{};
        } catch (...) {
            out->error = std::current_exception();
        }
        out->done = true;
    }

    // "label@host-name" of every attempt line since `from`.
    std::vector<std::string> attempts(std::size_t from = 0) const {
        std::vector<std::string> out;
        for (std::size_t i = from; i < lines.size(); ++i) {
            const auto& l = lines[i];
            if (l.rfind("QXAPI p=", 0) != 0) continue;
            const auto lab = l.find(" l=");
            const auto h = l.find(" h=");
            const auto hEnd = l.find(' ', h + 3);
            // The label runs to the end of the line, so this relies on l= being the last field. A
            // line ending in " l=cho1" with the first server's address after h= gives "cho1@main".
            out.push_back(l.substr(lab + 3) + "@" + hostName(l.substr(h + 3, hEnd - h - 3)));
        }
        return out;
    }
    std::string hostName(const std::string& hp) const {
        if (hp == main->hostPort().toStdString()) return "main";
        if (hp == second->hostPort().toStdString()) return "second";
        if (hp == cms->hostPort().toStdString()) return "cms";
        return "other";
    }
};

}  // namespace qx::apitest
