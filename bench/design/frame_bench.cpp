// What one frame of the connect screen's repeating animations costs while
// connected: the power button's breath, the headline's shimmer, and both in one
// frame (as the shared frame timer paints them), on the screen as shipped (440 x
// 820, the flag background shown), offscreen. Each iteration moves the
// animation's value as a frame would and has the window repaint what that
// dirtied; every iteration changes the picture (a running breath changes it only
// every few frames, see PowerButton). Run with --benchmark_repetitions=9 --benchmark_report_aggregates_only=true.
#include "app/core/state/AppStateNotifier.h"
#include "app/design/Animation.h"
#include "app/design/Motion.h"
#include "app/design/NetworkImage.h"
#include "app/design/PowerButton.h"
#include "app/design/QX.h"
#include "app/features/home/ConnectScreen.h"
#include "app/features/splash/SplashScreen.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace qx;

Task<void> done() { co_return; }

// A 640 x 480 picture in place of the CDN's flag: what it shows does not change what a frame costs.
Task<std::optional<QByteArray>> flagPicture(QUrl) {
    QImage img(640, 480, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter(&img).fillRect(QRect(220, 140, 200, 200), QColor(0xBC, 0x00, 0x2D));
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    co_return png;
}

struct Connected {
    ConnectInputs in;
    AppStateNotifier notifier{nullptr};
    std::unique_ptr<ConnectScreen> screen;

    Connected() {
        ImageCache::instance().setFetch(flagPicture);
        in.conn = VpnConn::on;
        in.server.emplace();
        in.server->countryCode = "jp";
        in.server->country = "Japan";
        in.server->state = "Tokyo";
        in.ip = "203.0.113.24";
        in.ipCountry = "jp";
        ConnectBinding b;
        b.read = [this] { return in; };
        b.notifier = &notifier;
        b.toggle = [](std::function<void(const ServerModel&)>) { return done(); };
        screen = std::make_unique<ConnectScreen>(b, [] {});
        screen->setAttribute(Qt::WA_DontShowOnScreen);
        screen->resize(440, 820);
        screen->show();
        // The entrance, the burst and the flag's fade end; then the two repeats stand still
        // and each iteration moves them by hand.
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 1500) QApplication::processEvents(QEventLoop::AllEvents, 50);
        breath()->stop();
        shimmer()->stop();
        QApplication::processEvents();
    }
    AnimationController* breath() const { return screen->powerButton()->breathe(); }
    AnimationController* shimmer() const { return qobject_cast<ShimmerText*>(screen->headline())->controller(); }
    void paint() { QCoreApplication::sendPostedEvents(screen.get(), QEvent::UpdateRequest); }
};

Connected& rig() {
    static Connected* c = new Connected;
    return *c;
}

void frames(benchmark::State& state, bool breath, bool shimmer) {
    Connected& c = rig();
    int i = 0;
    for (auto _ : state) {
        const double v = (i++ % 2) ? 0.8 : 0.2;  // a picture that changes on every frame
        if (breath) c.breath()->setValue(v);
        if (shimmer) c.shimmer()->setValue(v);
        c.paint();
    }
}

void BM_BreathFrame(benchmark::State& state) { frames(state, true, false); }
void BM_ShimmerFrame(benchmark::State& state) { frames(state, false, true); }
void BM_ConnectedFrame(benchmark::State& state) { frames(state, true, true); }
BENCHMARK(BM_BreathFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ShimmerFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ConnectedFrame)->Unit(benchmark::kMicrosecond);

// The splash as it stands from its first frame on: the logo's glow pulses, the tagline shimmers.
void BM_SplashFrame(benchmark::State& state) {
    SplashScreen splash;
    splash.setAttribute(Qt::WA_DontShowOnScreen);
    splash.resize(440, 820);
    splash.show();
    QApplication::processEvents();
    splash.glow()->stop();
    splash.shim()->stop();
    int i = 0;
    for (auto _ : state) {
        const double v = (i++ % 2) ? 0.8 : 0.2;
        splash.glow()->setValue(v);
        splash.shim()->setValue(v);
        QCoreApplication::sendPostedEvents(&splash, QEvent::UpdateRequest);
    }
}
BENCHMARK(BM_SplashFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    QX::installTheme(app);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
