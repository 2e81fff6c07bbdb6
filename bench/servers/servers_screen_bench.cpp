// The server list screen over 5,000 servers: one keystroke through the screen's
// own filter path (the view of a build, and the whole sync with the lazy list;
// goal well under 1 ms for the filter), and the server tab's first sync up to its first frame
// (goal under 16 ms). Offscreen. For medians: --benchmark_repetitions=9
// --benchmark_report_aggregates_only=true.
#include "base/async/Deferred.h"
#include "app/core/i18n/Languages.h"
#include "app/design/LazyList.h"
#include "app/design/QXField.h"
#include "app/features/servers/ServersScreen.h"
#include "bench/servers/BenchServers.h"
#include "sim/clock/VirtualClock.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>

#include <memory>

namespace {

struct Fixture {
    std::vector<qx::ServerModel> list = qx::bench::servers();
    std::set<std::string> favourites{"de|City 5", "vn|City 35"};

    qx::ServersBinding binding(qx::Clock& clock) {
        qx::ServersBinding b;
        b.read = [this] { return qx::ServersInputs{&list, &favourites, false, true}; };
        b.measureOptimal = [](bool) { return qx::Deferred<std::vector<qx::OptimalServer>>().task(); };
        b.clock = &clock;
        return b;
    }
};

// What a keystroke costs before any widget: grouping, search over every location, the content.
void BM_ViewPerKeystroke(benchmark::State& state) {
    qx::setGLang("vi");
    Fixture f;
    qx::ServersViewState st;
    st.tab = qx::ServersViewState::kAll;
    st.searchOpen = true;
    const char* typed[] = {"V", "Vi", "Việ", "Việt"};
    std::size_t i = 0, shown = 0;
    for (auto _ : state) {
        st.searchText = typed[i++ % 4];
        const qx::ServersView v = qx::buildServersView({&f.list, &f.favourites, false, true}, st);
        shown = v.locations.size();
        benchmark::DoNotOptimize(shown);
    }
    state.counters["locations_shown"] = static_cast<double>(shown);
}
BENCHMARK(BM_ViewPerKeystroke)->Unit(benchmark::kMicrosecond);

// The same with the groupings kept between builds, as the screen keeps them.
void BM_ViewPerKeystrokeKeptGroups(benchmark::State& state) {
    qx::setGLang("vi");
    Fixture f;
    qx::ServersViewState st;
    st.tab = qx::ServersViewState::kAll;
    st.searchOpen = true;
    qx::ServerGroups groups;
    const char* typed[] = {"V", "Vi", "Việ", "Việt"};
    std::size_t i = 0, shown = 0;
    for (auto _ : state) {
        st.searchText = typed[i++ % 4];
        const qx::ServersView v = qx::buildServersView({&f.list, &f.favourites, false, true}, st, groups);
        shown = v.locations.size();
        benchmark::DoNotOptimize(shown);
    }
    state.counters["locations_shown"] = static_cast<double>(shown);
}
BENCHMARK(BM_ViewPerKeystrokeKeptGroups)->Unit(benchmark::kMicrosecond);

// A keystroke in the shown screen's field up to its frame: the view, the lazy list keeping or
// building its visible rows, layout and paint.
void BM_ScreenSyncPerKeystroke(benchmark::State& state) {
    qx::setGLang("en");
    qx::sim::ScopedVirtualClock clock;
    Fixture f;
    qx::ServersScreen screen(f.binding(*clock), [] {});
    screen.resize(420, 760);
    screen.selectTab(qx::ServersViewState::kAll);
    screen.toggleSearch();
    screen.show();
    QApplication::processEvents();
    const QString typed[] = {QStringLiteral("c"), QStringLiteral("ci"), QStringLiteral("cit"),
                             QStringLiteral("city 1")};
    std::size_t i = 0;
    for (auto _ : state) {
        screen.searchField()->edit()->setText(typed[i++ % 4]);
        QApplication::processEvents();  // layout and paint of the frame
        // The running loop deletes dropped rows at once; processEvents alone never would, and the
        // focus chain they stay in would grow with every keystroke.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    state.counters["rows"] = screen.list()->count();
    state.counters["built"] = screen.list()->builtCount();
}
BENCHMARK(BM_ScreenSyncPerKeystroke)->Unit(benchmark::kMicrosecond);

// The server tab made, opened on the countries and laid out and painted once.
void BM_FirstSyncToFirstFrame(benchmark::State& state) {
    qx::setGLang("en");
    qx::sim::ScopedVirtualClock clock;
    Fixture f;
    int rows = 0;
    for (auto _ : state) {
        auto screen = std::make_unique<qx::ServersScreen>(f.binding(*clock), [] {});
        screen->resize(420, 760);
        screen->selectTab(qx::ServersViewState::kAll);
        screen->show();
        QApplication::processEvents();
        rows = screen->list()->count();
        state.PauseTiming();
        screen.reset();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    state.counters["countries"] = rows;
}
BENCHMARK(BM_FirstSyncToFirstFrame)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
