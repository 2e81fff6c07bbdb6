// Opening the settings store from its file: a fresh process's first read, with
// 30 settings and a cached list of 2,000 servers in the file.
#include "app/core/store/SecureTokenStore.h"
#include "platform/linux/store/LinuxSecureStorage.h"
#include "tests/core/store/Outcome.h"

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <stdlib.h>

namespace {

std::string serversJson(int n) {
    nlohmann::json list = nlohmann::json::array();
    for (int i = 0; i < n; ++i)
        list.push_back({{"id", "srv-" + std::to_string(i)},
                        {"country", "Germany"},
                        {"countryCode", "de"},
                        {"place", "Frankfurt " + std::to_string(i % 7)},
                        {"ip", "10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250)},
                        {"adblock", i % 2 == 0},
                        {"load", i % 100},
                        {"createdAt", "2026-01-01T00:00:00Z"},
                        {"blocked", false}});
    return nlohmann::json({{"data", list}}).dump();
}

struct Fixture {
    std::string folder;
    Fixture() {
        std::string t = (std::filesystem::temp_directory_path() / "qxstore-bench-XXXXXX").string();
        folder = ::mkdtemp(t.data());
        qx::LinuxSecureStorage s(folder);
        for (int i = 0; i < 29; ++i) qx::test::now(s.write("qx_setting_" + std::to_string(i), "value-" + std::to_string(i)));
        qx::test::now(s.write("qx_servers_cache", serversJson(2000)));
    }
    ~Fixture() {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

void BM_OpenStoreAndReadServersCache(benchmark::State& state) {
    static Fixture fx;
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto storage = std::make_shared<qx::LinuxSecureStorage>(fx.folder);  // nothing cached yet
        auto store = qx::test::now(qx::SecureTokenStore::create(storage));
        auto cache = qx::test::now(store->getServersCache());
        bytes = cache ? cache->size() : 0;
        benchmark::DoNotOptimize(store);
    }
    state.counters["cache_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_OpenStoreAndReadServersCache)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

// One setting written while the large cache is in the file: the whole file is
// sealed again and replaced (temp file, fsync, rename).
void BM_WriteOneSetting(benchmark::State& state) {
    static Fixture fx;
    qx::LinuxSecureStorage storage(fx.folder);
    int i = 0;
    for (auto _ : state) qx::test::now(storage.write("qx_killswitch", (++i % 2) ? "1" : "0"));
}
BENCHMARK(BM_WriteOneSetting)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
