// Server-list parsing and one full request through the engine on loopback.
#include "app/core/api/Api.h"
#include "app/core/api/ApiConfig.h"
#include "base/async/QtClock.h"
#include "app/core/config/Deployment.h"
#include "base/log/DebugLog.h"
#include "app/core/models/JsonText.h"
#include "app/core/models/ServerListReader.h"
#include "sim/testserver/TestPki.h"
#include "sim/testserver/TlsTestServer.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

using namespace qx;
using Json = nlohmann::json;

namespace {

// The entries vary in shape on purpose: every third state is empty and every fifth load is a
// string instead of a number, so both forms are part of the measured work. Entry 5 carries the
// load "5", entry 6 the number 6.
std::string serverListText(int n) {
    Json list = Json::array();
    for (int i = 0; i < n; ++i)
        list.push_back(Json{{"_id", "srv-" + std::to_string(i)},
                            {"country", "Country " + std::to_string(i % 60)},
                            {"countryCode", "C" + std::to_string(i % 60)},
                            {"state", i % 3 ? "City " + std::to_string(i) : ""},
                            {"ipAddress", "198.51.100." + std::to_string(i % 250)},
                            {"adblockReady", i % 2 == 0},
                            {"load", i % 5 ? Json(i % 100) : Json(std::to_string(i % 100))},
                            {"createdAt", "2024-01-02T03:04:05Z"},
                            {"blockedHere", false}});
    return Json{{"success", true}, {"data", {{"servers", list}}}}.dump();
}

void BM_ParseServerList5000(benchmark::State& state) {
    // Built ahead of the loop, so the timing covers parsing the text and converting the tree, not
    // generating the list.
    const std::string text = serverListText(5000);
    for (auto _ : state) {
        const Json env = Json::parse(text);
        auto servers = Api::parseServerList(env["data"], false);
        benchmark::DoNotOptimize(servers);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ParseServerList5000)->Unit(benchmark::kMillisecond);

// The tree under the nesting limit, as the engine's envelope reader parses every other answer.
void BM_ParseServerListGuarded5000(benchmark::State& state) {
    const std::string text = serverListText(5000);
    for (auto _ : state) {
        const Json env = qx::json::parseOutside(text);
        auto servers = Api::parseServerList(env["data"], false);
        benchmark::DoNotOptimize(servers);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ParseServerListGuarded5000)->Unit(benchmark::kMillisecond);

// The same answer as the list endpoints read it: envelope and servers in one pass, under the nesting limit.
void BM_ReadServerList5000(benchmark::State& state) {
    const std::string text = serverListText(5000);
    std::size_t n = 0;
    for (auto _ : state) {
        auto answer = readServerListAnswer(text, false);
        // Kept from the last pass and reported as a counter: a reader that dropped entries would
        // show up as fewer than 5000.
        n = answer.servers.size();
        benchmark::DoNotOptimize(answer);
    }
    state.counters["servers"] = static_cast<double>(n);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ReadServerList5000)->Unit(benchmark::kMillisecond);

// Answers from constants and drops writes, so no storage access is mixed into the request's time.
class MemStore final : public ApiTokenStore {
public:
    std::string deviceId() const override { return "bench-device"; }
    Task<std::optional<std::string>> token() override {
        std::optional<std::string> t = std::string("bench-token");
        co_return t;
    }
    Task<void> setToken(std::string) override { co_return; }
    Task<void> clear() override { co_return; }
};

// The caller drops the returned task and learns of the end through done alone. The flag is set
// after the catch, so a request that throws ends the wait too. Both pointers must stay valid until
// then.
Task<void> oneRequest(Api* api, bool* done) {
    try {
        auto list = co_await api->getServers();
        benchmark::DoNotOptimize(list);
    } catch (...) {
    }
    *done = true;
}

void BM_RequestRoundTripLoopback(benchmark::State& state) {
    sim::TlsTestServer server;
    if (!server.start()) {
        state.SkipWithError("no server");
        return;
    }
    // A single server keeps the parsing small next to the round trip itself.
    const QByteArray body = QByteArray::fromStdString(
        Json{{"success", true}, {"data", Json::parse(R"([{"id":"a","ipAddress":"1.2.3.4","countryCode":"VN"}])")}}
            .dump());
    server.routeAny([&](const sim::HttpRequest&) { return sim::HttpResponse::json(200, body); });
    // Both API hosts are pointed at the loopback server, and the deployment is made current before
    // the Api is built.
    Deployment d = Deployment::builtIn();
    d.apiHost = server.hostPort().toStdString();
    d.apiHost2 = d.apiHost;
    Deployment::setCurrent(d);
    ApiConfig::reset();
    // With this sink a debug line written during a request costs no console output inside the
    // timed loop.
    setDebugSink([](const std::string&) {});
    // The options carry only the clock's address. Declared before api, the clock is destroyed
    // after it.
    QtClock clock;
    ApiOptions o;
    o.store = std::make_shared<MemStore>();
    o.clock = &clock;
    o.tls = sim::TestPki::instance().clientConfig();
    Api api(std::move(o));
    for (auto _ : state) {
        // A fresh flag for each request; the loop below leaves only once it is set, so its address
        // stays valid for as long as the coroutine may write to it.
        bool done = false;
        oneRequest(&api, &done);
        while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    // Read against the iteration count, this tells whether connections were reused: far fewer
    // connections than iterations means that requests shared them.
    state.counters["connections"] = server.acceptedConnections();
    // An empty function sends debug lines back to stderr.
    setDebugSink({});
}
BENCHMARK(BM_RequestRoundTripLoopback)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // Must exist before the benchmarks run, since the round trip is driven by processEvents.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
