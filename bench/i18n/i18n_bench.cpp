// Cost of the text lookups that every view rebuild makes.
#include <benchmark/benchmark.h>

#include <array>
#include <string_view>

#include "app/core/i18n/Languages.h"
#include "app/core/i18n/Plural.h"
#include "app/core/i18n/Translate.h"

namespace {

constexpr std::array<std::string_view, 8> kKeys = {"nav_connect",  "err_conn_generic", "proto_wg_sub", "review_title",
                                                   "tray_quit",    "locations_count",  "setup_first",  "dl_left"};

void BM_tr_hit(benchmark::State& state) {
    qx::setGLang("vi");
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(qx::tr(kKeys[i++ & 7]));
    }
}
BENCHMARK(BM_tr_hit);

void BM_tr_fallback_lang(benchmark::State& state) {
    qx::setGLang("ar");
    for (auto _ : state) benchmark::DoNotOptimize(qx::tr("err_no_egress"));
    qx::setGLang("vi");
}
BENCHMARK(BM_tr_fallback_lang);

void BM_tr_miss(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(qx::tr("no_such_translation_key"));
}
BENCHMARK(BM_tr_miss);

void BM_trNForm(benchmark::State& state) {
    qx::setGLang("ru");
    long long n = 0;
    for (auto _ : state) benchmark::DoNotOptimize(qx::trNForm("locations_count", n++));
    qx::setGLang("vi");
}
BENCHMARK(BM_trNForm);

void BM_trN(benchmark::State& state) {
    qx::setGLang("ru");
    long long n = 0;
    for (auto _ : state) benchmark::DoNotOptimize(qx::trN("locations_count", n++ & 1023));
    qx::setGLang("vi");
}
BENCHMARK(BM_trN);

}  // namespace

BENCHMARK_MAIN();
