// What the server list does on every keystroke: group 5,000 servers into
// locations and filter them with the folded query (goal: well under 1 ms), and
// the country grouping of the same list. Run with --benchmark_repetitions=9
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

void BM_GroupCountries(benchmark::State& state) {
    qx::setGLang("en");
    const auto list = servers();
    for (auto _ : state) benchmark::DoNotOptimize(qx::groupCountries(list));
}
BENCHMARK(BM_GroupCountries)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
