// What the server list does on every keystroke: group 5,000 servers into
// locations and filter them with the folded query (goal: well under 1 ms), and
// the country grouping of the same list. Run with --benchmark_repetitions=9
// --benchmark_report_aggregates_only=true for medians.
#include "app/core/i18n/Languages.h"
#include "app/features/servers/ServerGrouping.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

namespace {

// 5,000 servers over 60 countries and 300 places, a tenth blocked here, like a large backend list.
std::vector<qx::ServerModel> servers() {
    static const char* codes[] = {"us", "de", "gb", "fr", "nl", "jp", "sg", "vn", "au", "ca", "br", "in", "se",
                                  "ch", "it", "es", "pl", "tr", "kr", "hk", "ae", "za", "mx", "ar", "fi", "no",
                                  "dk", "ie", "at", "be", "cz", "ro", "hu", "pt", "gr", "il", "th", "my", "id",
                                  "ph", "nz", "cl", "co", "pe", "ua", "bg", "rs", "hr", "si", "sk", "lt", "lv",
                                  "ee", "is", "lu", "md", "ge", "am", "kz", "eg"};
    std::mt19937 rng(7);
    std::vector<qx::ServerModel> out;
    for (int i = 0; i < 5000; ++i) {
        qx::ServerModel s;
        const int c = static_cast<int>(rng() % 60);
        s.countryCode = codes[c];
        s.country = std::string("Country ") + codes[c];
        s.state = "City " + std::to_string(c * 5 + static_cast<int>(rng() % 5));
        s.blockedHere = rng() % 10 == 0;
        s.createdAt = "2025-0" + std::to_string(1 + rng() % 9) + "-01";
        out.push_back(std::move(s));
    }
    return out;
}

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
