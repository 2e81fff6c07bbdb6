// Flag pictures: a cache hit (every row of a server list after the first
// paint) against a fresh render of the SVG at the same size. Offscreen.
// Run with --benchmark_repetitions=9 --benchmark_report_aggregates_only=true.
#include "app/design/FlagView.h"

#include <QApplication>
#include <benchmark/benchmark.h>

namespace {

void BM_FlagCacheHit(benchmark::State& state) {
    qx::FlagRenderer::pixmap(QStringLiteral("BR"), {35.1, 26}, 2.0);
    for (auto _ : state) benchmark::DoNotOptimize(qx::FlagRenderer::pixmap(QStringLiteral("BR"), {35.1, 26}, 2.0));
}
BENCHMARK(BM_FlagCacheHit)->Unit(benchmark::kMicrosecond);

void BM_FlagRender(benchmark::State& state) {
    for (auto _ : state) {
        qx::FlagRenderer::clearCache();
        benchmark::DoNotOptimize(qx::FlagRenderer::pixmap(QStringLiteral("BR"), {35.1, 26}, 2.0));
    }
}
BENCHMARK(BM_FlagRender)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
