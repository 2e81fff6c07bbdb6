// CPU of the whole program at rest while connected: the program's boot view over
// the real parts (the simulator as a child process, the real backend client,
// store and tunnel driver with the fake tunnel programs, the program's own
// wiring of the screens), offscreen, signed in and connected through its own
// state. Then, for 10 s each, the CPU time of this process (all its threads;
// /proc/self/stat, in ticks of 1/100 s) on the connect screen, on the account
// tab, with the window hidden to the tray, and (on an X display: QT_QPA_PLATFORM=xcb
// under xvfb-run) with the window unmapped by the window system, not by us. Goals:
// 30 ticks or fewer per 10 s on the connect screen (its animations running), 1 or
// fewer on another tab, hidden or unmapped. Run by hand (about 2 minutes), never
// by ctest.
#include "E2eRig.h"
#include "RigBootApp.h"

#include "app/core/i18n/Languages.h"
#include "app/features/shell/HomeShell.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QWindow>

#include <xcb/xcb.h>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using qx::HomeShell;
using qx::VpnConn;
using qx::e2e::E2eRig;
using qx::e2e::waitUntil;

constexpr int kWindowMs = 10'000;
constexpr int kSettleMs = 3'000;  // the burst, the cross-fades and the exit-address lookup end
constexpr int kStepMs = 15'000;

// Runs the loop for ms with no wake-up of its own (waitUntil polls every 5 ms).
void idleFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// utime + stime of this process, all threads, in clock ticks.
long long cpuTicks() {
    QFile f(QStringLiteral("/proc/self/stat"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const QByteArray line = f.readAll();
    // Fields after the command's closing parenthesis: state is field 3, utime 14, stime 15.
    const QList<QByteArray> rest = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (rest.size() < 13) return -1;
    return rest[11].toLongLong() + rest[12].toLongLong();
}

struct Program {
    E2eRig rig;
    qx::WinDesktop desktop;
    std::unique_ptr<qx::BootApp> app;
    std::string error;

    HomeShell* shell() const { return qobject_cast<HomeShell*>(app->page()); }

    bool start() {
        std::vector<nlohmann::json> best;
        if (!rig.start()) return fail(rig.error);
        for (const auto& s : rig.bestServers())
            if (!s.value("blockedHere", false) && !rig.listenAt(s["ipAddress"].get<std::string>())) return fail(rig.error);
        qx::AppDeps deps;
        if (!rig.prepare("wireguard", &deps)) return fail(rig.error);
        app = qx::e2e::showBootApp(deps, desktop);
        if (!waitUntil([&] { return app->shown() == qx::FirstScreen::login; }, kStepMs)) return fail("no login screen");
        rig.state = app->controller().session()->appState();
        if (!rig.run(rig.state->loginAnonymous())) return fail(rig.error);
        if (!waitUntil([&] { return shell() != nullptr && !rig.state->servers().empty(); }, kStepMs))
            return fail("not signed in");
        qx::spawn(rig.state->toggleFromUi(), "rest bench");
        if (!waitUntil([&] { return rig.state->conn() == VpnConn::on && !rig.state->ip().empty(); }, kStepMs))
            return fail("not connected");
        idleFor(kSettleMs);
        return true;
    }
    bool fail(const std::string& why) {
        error = why;
        return false;
    }
};

Program* gProgram = nullptr;
std::map<std::string, std::vector<double>> gSamples;

void atRest(benchmark::State& st, const std::string& name, const std::function<void(Program&)>& enter) {
    Program& p = *gProgram;
    enter(p);
    idleFor(1000);  // what the change started ends
    for (auto _ : st) {
        const long long before = cpuTicks();
        idleFor(kWindowMs);
        const double ticks = double(cpuTicks() - before);
        st.SetIterationTime(kWindowMs / 1000.0);
        st.counters["ticks_per_10s"] = ticks;
        gSamples[name].push_back(ticks);
    }
    if (p.rig.state->conn() != VpnConn::on) st.SkipWithError("the connection dropped meanwhile");
}

void BM_ConnectScreen(benchmark::State& st) {
    atRest(st, "connect screen", [](Program& p) { p.shell()->selectTab(HomeShell::kConnect); });
}
void BM_AccountTab(benchmark::State& st) {
    atRest(st, "account tab", [](Program& p) { p.shell()->selectTab(HomeShell::kAccount); });
}
void BM_HiddenToTray(benchmark::State& st) {
    atRest(st, "hidden to the tray", [](Program& p) {
        p.shell()->selectTab(HomeShell::kConnect);
        p.app->hide();  // what the window manager does when the window goes to the tray
    });
}
// The window system takes the window off the screen (as a window manager does
// when it minimises or hides it): no hide event reaches the widgets.
xcb_connection_t* x11() {
    auto* x = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x ? x->connection() : nullptr;
}
void BM_UnmappedByTheWindowSystem(benchmark::State& st) {
    if (!x11()) {
        st.SkipWithError("needs an X display (QT_QPA_PLATFORM=xcb under xvfb-run)");
        return;
    }
    atRest(st, "unmapped by the system", [](Program& p) {
        p.app->show();
        p.shell()->selectTab(HomeShell::kConnect);
        idleFor(500);
        xcb_unmap_window(x11(), static_cast<xcb_window_t>(p.app->window()->winId()));
        xcb_flush(x11());
    });
    xcb_map_window(x11(), static_cast<xcb_window_t>(gProgram->app->window()->winId()));
    xcb_flush(x11());
}
BENCHMARK(BM_ConnectScreen)->UseManualTime()->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AccountTab)->UseManualTime()->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HiddenToTray)->UseManualTime()->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnmappedByTheWindowSystem)->UseManualTime()->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    qx::setGLang("en");
    auto program = std::make_unique<Program>();
    if (!program->start()) {
        std::fprintf(stderr, "rest_bench: program not connected: %s\n", program->error.c_str());
        return 1;
    }
    gProgram = program.get();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const std::map<std::string, double> goals{{"connect screen", 30}, {"account tab", 1}, {"hidden to the tray", 1},
                                            {"unmapped by the system", 1}};
    for (const auto& [name, v] : gSamples)
        std::printf("%-20s median %6.1f ticks per 10 s over %zu runs (min %.0f, max %.0f; goal <= %.0f)\n",
                    name.c_str(), median(v), v.size(), *std::min_element(v.begin(), v.end()),
                    *std::max_element(v.begin(), v.end()), goals.at(name));
    gProgram = nullptr;
    program->app.reset();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    program->rig.shutDown();
    return 0;
}
