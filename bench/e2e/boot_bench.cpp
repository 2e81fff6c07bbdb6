// Whole-process start-up figures of the shipped program (the runner loading
// data/app.so) against a bare Qt Widgets window measured in the same
// repetition, both offscreen: the time from the process's launch to the first
// painted frame (the splash), read to the microsecond by the clock the
// launcher and the programs share, and the resident memory after 30 s idle (the
// program signed in against the simulator, on the connect screen; the bare
// window 30 s after its first frame). Also whether the web engine is mapped.
// Each repetition is a fresh pair of processes; the summary gives medians and
// ratios with the program's first frame in ms beside them, for comparing two
// commits. Five repetitions unless --benchmark_repetitions says otherwise.
// Run by hand (about 40 s a repetition), never by ctest.
#include "ChildProgram.h"
#include "E2eRig.h"
#include "ShippedRunner.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

using qx::e2e::ChildProgram;
using qx::e2e::E2eRig;
using qx::e2e::waitUntil;

constexpr int kIdleMs = 30'000;
constexpr int kStepMs = 30'000;  // a bound on each start-up step on a loaded machine

E2eRig* gRig = nullptr;
QTemporaryDir* gScratch = nullptr;
std::map<std::string, std::vector<double>> gSamples;

QString bareWindow() { return QCoreApplication::applicationDirPath() + QStringLiteral("/bare_window"); }

// A store with a session (auto-connect stays off), and the runner beside the fake tools.
bool prepare(E2eRig& rig) {
    if (!rig.start() || !rig.boot("wireguard") || !rig.run(rig.state->loginAnonymous())) return false;
    rig.shutDown();
    return qx::e2e::installRunner(rig.tools, &rig.error);
}

// Waits (the loop running) until the mark is printed or the program ended; its
// time since the launch in ms, or -1.
double waitMark(ChildProgram& p, const std::string& step) {
    waitUntil([&] { return p.mark(step) || !p.running(); }, kStepMs);
    return p.sinceLaunchMs(step).value_or(-1);
}

void sleepUntil(const QElapsedTimer& t, qint64 atMs) {
    waitUntil([&] { return t.elapsed() >= atMs; }, int(std::max<qint64>(0, atMs - t.elapsed())) + 1000);
}

bool engineMapped(const ChildProgram& p) { return p.maps("WebEngine") || p.maps("qx_webengine"); }

void BM_StartAndIdle(benchmark::State& st) {
    E2eRig& rig = *gRig;
    const QString scratch = gScratch->path();
    QProcessEnvironment env = qx::e2e::runnerEnvironment(rig, rig.storeDir(), scratch);
    for (auto _ : st) {
        std::string error;
        QElapsedTimer t;
        t.start();
        ChildProgram bare;
        if (!bare.start(bareWindow(), {}, env, scratch + QStringLiteral("/bare.log"), &error)) {
            st.SkipWithError(error.c_str());
            return;
        }
        const double bareFrame = waitMark(bare, "first_frame");
        const qint64 bareIdleAt = t.elapsed() + kIdleMs;

        ChildProgram app;
        if (bareFrame < 0 ||
            !app.start(qx::e2e::runnerProgram(rig.tools), {}, env, scratch + QStringLiteral("/program.log"), &error)) {
            st.SkipWithError(bareFrame < 0 ? "the bare window painted no frame" : error.c_str());
            return;
        }
        const double appFrame = waitMark(app, "first_frame");
        const double booted = waitMark(app, "boot_done");
        if (appFrame < 0 || booted < 0) {
            std::fprintf(stderr, "%s\n", app.output().c_str());
            st.SkipWithError("the program painted no splash or did not boot");
            return;
        }
        const qint64 appIdleAt = t.elapsed() + kIdleMs;

        sleepUntil(t, bareIdleAt);
        const double bareMiB = bare.residentKiB() / 1024.0;
        sleepUntil(t, appIdleAt);
        const double appMiB = app.residentKiB() / 1024.0;
        const bool engine = engineMapped(app);
        // Signed in: the server list was asked for with the session.
        bool signedIn = false;
        for (const auto& r : qx::e2e::requestsTo(rig.sim.requests(), "/user/v3/server"))
            signedIn = signedIn || (r.value("auth", false) && r.value("status", 0) == 200);
        rig.sim.control("DELETE", "/_sim/requests");
        app.terminate(10'000);
        bare.terminate(10'000);
        if (bareMiB <= 0 || appMiB <= 0) {
            st.SkipWithError("a process ended before its memory was read");
            return;
        }

        st.SetIterationTime(appFrame / 1000.0);
        st.counters["app_first_frame_ms"] = appFrame;
        st.counters["bare_first_frame_ms"] = bareFrame;
        st.counters["start_ratio"] = appFrame / bareFrame;
        st.counters["app_boot_done_ms"] = booted;
        st.counters["app_idle_MiB"] = appMiB;
        st.counters["bare_idle_MiB"] = bareMiB;
        st.counters["idle_ratio"] = appMiB / bareMiB;
        st.counters["web_engine_mapped"] = engine ? 1 : 0;
        st.counters["signed_in"] = signedIn ? 1 : 0;
        gSamples["app first frame ms"].push_back(appFrame);
        gSamples["bare first frame ms"].push_back(bareFrame);
        gSamples["start ratio"].push_back(appFrame / bareFrame);
        gSamples["app idle MiB"].push_back(appMiB);
        gSamples["bare idle MiB"].push_back(bareMiB);
        gSamples["idle ratio"].push_back(appMiB / bareMiB);
        gSamples["web engine mapped"].push_back(engine ? 1 : 0);
        gSamples["signed in"].push_back(signedIn ? 1 : 0);
    }
}
BENCHMARK(BM_StartAndIdle)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// The command line with --benchmark_repetitions=5 added when it names none.
std::vector<char*> withDefaultRepetitions(int argc, char** argv) {
    static char fiveRepetitions[] = "--benchmark_repetitions=5";
    std::vector<char*> args(argv, argv + argc);
    const bool named = std::any_of(args.begin(), args.end(), [](const char* a) {
        return std::string_view(a).rfind("--benchmark_repetitions", 0) == 0;
    });
    if (!named) args.push_back(fiveRepetitions);
    args.push_back(nullptr);
    return args;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::vector<char*> args = withDefaultRepetitions(argc, argv);
    int benchArgc = int(args.size()) - 1;
    benchmark::Initialize(&benchArgc, args.data());
    auto rig = std::make_unique<E2eRig>();
    QTemporaryDir scratch;
    if (!scratch.isValid() || !prepare(*rig)) {
        std::fprintf(stderr, "boot_bench: rig not ready: %s\n", rig->error.c_str());
        return 1;
    }
    gRig = rig.get();
    gScratch = &scratch;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const auto& [name, v] : gSamples) {
        if (v.empty()) continue;
        std::printf("%-20s median %8.2f over %zu runs (min %.2f, max %.2f)\n", name.c_str(), median(v), v.size(),
                    *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()));
    }
    if (!gSamples["app first frame ms"].empty()) {
        const double appFrame = median(gSamples["app first frame ms"]);
        const double bareFrame = median(gSamples["bare first frame ms"]);
        const double idle = median(gSamples["app idle MiB"]);
        std::printf("start: first frame median %.1f ms (bare window %.1f ms), medians' ratio %.2f (goal <= 1.5); "
                    "idle memory: median %.1f MiB (goal <= 45), medians' ratio %.2f; "
                    "web engine mapped in %d of %zu runs (goal: none)\n",
                    appFrame, bareFrame, appFrame / bareFrame, idle, idle / median(gSamples["bare idle MiB"]),
                    int(std::count(gSamples["web engine mapped"].begin(), gSamples["web engine mapped"].end(), 1.0)),
                    gSamples["web engine mapped"].size());
    }
    gRig = nullptr;
    rig.reset();
    return 0;
}
