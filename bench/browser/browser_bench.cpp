// Whole-process figures of the in-app browser, on the host program that opens
// it as the application does: resident memory while idle before the browser
// opens, with it open on a loopback page, 30 s after it was closed (the profile
// and its views freed) and again after a second opening and closing; and the
// time from opening to a painted new-tab page. Each repetition is a fresh
// process; medians over the repetitions.
#include "sim/testserver/HttpFixture.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <unistd.h>

#include <string>

namespace {

using qx::sim::FixtureReply;
using qx::sim::HttpFixture;

// Pauses before a memory reading: the short one after the start and after the page has loaded, the
// long one after each close.
constexpr int kSettleMs = 3000;
constexpr int kAfterCloseMs = 30000;

// Runs one browser_host process and talks to it in lines, commands on its standard input and
// replies on its standard output.
struct Host {
    QProcess p;
    bool start(const QString& program, const QString& engine) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // Chromium does not start as root with its sandbox on, so the variable is set for that
        // user only.
        if (geteuid() == 0) env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::SeparateChannels);
        // Engine messages on standard error are dropped and cannot mix with the reply lines.
        p.setStandardErrorFile(QProcess::nullDevice());
        p.start(program, {engine});
        // The host prints "ready" after its command handler is connected, so a command sent from
        // here on finds a reader.
        return p.waitForStarted(10000) && !line("ready", 20000).isEmpty();
    }
    // The next output line starting with prefix (empty after maxMs).
    QString line(const QString& prefix, int maxMs) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < maxMs) {
            // Lines that have already arrived are used up before waiting, because they would not
            // signal again. A line without the prefix is discarded for good, so callers must ask
            // for replies in the order the host prints them.
            while (p.canReadLine()) {
                const QString l = QString::fromUtf8(p.readLine()).trimmed();
                if (l.startsWith(prefix)) return l;
            }
            // Waiting in slices of 100 ms lets the loop notice soon that maxMs has passed.
            p.waitForReadyRead(100);
        }
        return {};
    }
    void send(const QByteArray& command) {
        p.write(command + "\n");
        p.waitForBytesWritten(1000);
    }
    // Memory of the host itself and of its helper processes, converted from KiB to MiB: "mem
    // 204800 51200" gives 200 and 50. Without a reply the split has fewer than three parts and
    // both figures are 0.
    std::pair<double, double> mem() {
        send("mem");
        const QStringList parts = line(QStringLiteral("mem "), 5000).split(QLatin1Char(' '));
        if (parts.size() < 3) return {0, 0};
        return {parts[1].toDouble() / 1024.0, parts[2].toDouble() / 1024.0};
    }
    // Also runs when a benchmark returns early after an error. A host that does not quit within 10
    // s is killed, so it does not live on into the next repetition.
    ~Host() {
        if (p.state() == QProcess::NotRunning) return;
        send("quit");
        if (!p.waitForFinished(10000)) {
            p.kill();
            p.waitForFinished(5000);
        }
    }
};

QString binDir() { return QCoreApplication::applicationDirPath() + QStringLiteral("/../bin"); }

void BM_BrowserMemoryAndOpen(benchmark::State& state) {
    HttpFixture server;
    server.start();
    server.route("/page.html", [](const qx::sim::FixtureRequest&) {
        std::string body = "<!doctype html><title>Local page</title><h1>Local page</h1>";
        for (int i = 0; i < 200; ++i) body += "<p>Paragraph " + std::to_string(i) + " of a plain local page.</p>";
        return FixtureReply::text(200, body, "text/html");
    });
    const QString host = QCoreApplication::applicationDirPath() + QStringLiteral("/browser_host");
    const QString engine = binDir() + QStringLiteral("/data/qx_webengine.so");
    for (auto _ : state) {
        Host h;
        if (!h.start(host, engine)) {
            state.SkipWithError("browser host did not start");
            return;
        }
        QThread::msleep(kSettleMs);
        const auto before = h.mem();
        QElapsedTimer t;
        t.start();
        h.send("open " + QByteArray::fromStdString(server.base() + "/page.html"));
        const QString painted = h.line(QStringLiteral("painted "), 30000);
        // The host sends the tab to the page only after the paint, so "painted" comes before
        // "loaded" and waiting in this order loses neither.
        if (painted.isEmpty() || h.line(QStringLiteral("loaded"), 30000).isEmpty()) {
            state.SkipWithError("the browser did not paint or load");
            return;
        }
        // The host's own measurement in milliseconds, passed on in seconds: "painted 412.5"
        // becomes 0.4125. The pauses and the pipe stay out of the reported time.
        state.SetIterationTime(painted.section(QLatin1Char(' '), 1).toDouble() / 1000.0);
        QThread::msleep(kSettleMs);
        const auto open = h.mem();
        h.send("close");
        // Printed when the screen object is destroyed, not merely hidden, so the pause that
        // follows starts after its teardown.
        if (h.line(QStringLiteral("closed"), 15000).isEmpty()) {
            state.SkipWithError("the browser did not close");
            return;
        }
        QThread::msleep(kAfterCloseMs);
        const auto after = h.mem();
        // A second opening and closing: what stays is the engine loaded once, not a profile per opening.
        h.send("open " + QByteArray::fromStdString(server.base() + "/page.html"));
        // The second "painted" line is not needed and is skipped on the way to "loaded".
        if (h.line(QStringLiteral("loaded"), 30000).isEmpty()) {
            state.SkipWithError("the browser did not load a second time");
            return;
        }
        h.send("close");
        if (h.line(QStringLiteral("closed"), 15000).isEmpty()) {
            state.SkipWithError("the browser did not close a second time");
            return;
        }
        QThread::msleep(kAfterCloseMs);
        const auto again = h.mem();
        state.counters["idle_before_MiB"] = before.first;
        state.counters["open_MiB"] = open.first;
        state.counters["open_helpers_MiB"] = open.second;
        state.counters["after_close_MiB"] = after.first;
        state.counters["after_close_helpers_MiB"] = after.second;
        state.counters["after_minus_before_MiB"] = after.first - before.first;
        state.counters["after_second_close_MiB"] = again.first;
        // Sets a one-time cost apart from growth: a value near 0 means the second opening left
        // nothing more behind than the first.
        state.counters["second_minus_first_close_MiB"] = again.first - after.first;
        state.counters["painted_ms"] = painted.section(QLatin1Char(' '), 1).toDouble();
    }
}
// One iteration per repetition, as the pauses alone add up to 66 s (two of 3 s, two of 30 s).
// Manual time makes the paint figure the result.
BENCHMARK(BM_BrowserMemoryAndOpen)->Iterations(1)->Repetitions(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // applicationDirPath, used to find the host program and the engine library, needs this object.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
