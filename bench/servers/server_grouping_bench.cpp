// The server list's search over 5,000 servers: grouping into locations and
// filtering together (the way of a fresh build), the grouping with search names
// made once per list change, and the filter alone that a keystroke then costs
// (goal: under 0.3 ms); and the country grouping of the same list. Run with --benchmark_repetitions=9
// --benchmark_report_aggregates_only=true for medians.
#include "app/core/i18n/Languages.h"
#include "app/features/servers/ServerGrouping.h"
#include "bench/servers/BenchServers.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using qx::bench::servers;

void BM_GroupAndFilterPerKeystroke(benchmark::State& state) {
    qx::setGLang("vi");
    const auto list = servers();
    const std::string query = qx::deaccent("  Việt ");
    std::size_t shown = 0;
    for (auto _ : state) {
        const auto locs = qx::groupLocations(list);
        shown = 0;
        for (const auto& l : locs)
            if (qx::locMatches(l, query)) ++shown;
        benchmark::DoNotOptimize(shown);
    }
    state.counters["locations_shown"] = static_cast<double>(shown);
}
BENCHMARK(BM_GroupAndFilterPerKeystroke)->Unit(benchmark::kMicrosecond);

void BM_IndexPerListChange(benchmark::State& state) {
    qx::setGLang("vi");
    const auto list = servers();
    for (auto _ : state) benchmark::DoNotOptimize(qx::LocationIndex(qx::groupLocations(list)));
}
BENCHMARK(BM_IndexPerListChange)->Unit(benchmark::kMicrosecond);

void BM_FilterPerKeystroke(benchmark::State& state) {
    qx::setGLang("vi");
    const auto list = servers();
    const qx::LocationIndex index(qx::groupLocations(list));
    const char* typed[] = {"V", "Vi", "Việ", "Việt", "  Việt ", "city 1", "c"};
    std::size_t i = 0, shown = 0;
    for (auto _ : state) {
        const auto found = index.matching(qx::deaccent(typed[i++ % std::size(typed)]));
        shown = found.size();
        benchmark::DoNotOptimize(shown);
    }
    state.counters["locations_shown"] = static_cast<double>(shown);
}
BENCHMARK(BM_FilterPerKeystroke)->Unit(benchmark::kMicrosecond);

void BM_GroupCountries(benchmark::State& state) {
    qx::setGLang("en");
    const auto list = servers();
    for (auto _ : state) benchmark::DoNotOptimize(qx::groupCountries(list));
}
BENCHMARK(BM_GroupCountries)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
