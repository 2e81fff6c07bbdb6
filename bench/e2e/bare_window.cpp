// The yardstick of the start-up benchmark: a bare Qt Widgets window of the
// program's size and nothing else. It prints its first painted frame as the
// program does ("QXBOOT first_frame <ms since the process started> <µs of the
// monotonic clock>") and runs until SIGTERM (or 10 minutes, so a lost one ends
// by itself).
#include "platform/linux/ProcessAge.h"
#include "platform/linux/TermSignal.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdio>

namespace {

// Counts the frame as the program's first-frame watch does: at the turn of the
// loop after the window's first expose, update request or paint.
class FirstFrame final : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::Paint || e->type() == QEvent::UpdateRequest || e->type() == QEvent::Expose) {
            watched->removeEventFilter(this);
            QTimer::singleShot(0, this, [] {
                const auto now = std::chrono::steady_clock::now().time_since_epoch();
                std::fprintf(stderr, "QXBOOT first_frame %lld %lld\n", static_cast<long long>(qx::processAgeMs()),
                             static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(now).count()));
                std::fflush(stderr);
            });
        }
        return false;
    }
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    qx::quitOnTermSignal();
    FirstFrame first;
    QWidget window;
    window.setWindowTitle(QStringLiteral("Bare window"));
    window.resize(1280, 720);  // the program's first window size
    window.installEventFilter(&first);
    window.show();
    window.update();
    QTimer::singleShot(10 * 60 * 1000, &app, [] { QApplication::quit(); });
    return app.exec();
}
