// A stand-in application library for the runner's process tests: one hidden
// window titled "Quorvex" whose visibility and arguments are written to
// $QX_FAKE_APP_LOG; it ends itself after $QX_FAKE_APP_EXIT_MS.
#include <QApplication>
#include <QFile>
#include <QTimer>
#include <QWidget>

#include <cstdlib>

namespace {
void logLine(const QByteArray& line) {
    QFile file(qEnvironmentVariable("QX_FAKE_APP_LOG"));
    if (file.open(QIODevice::Append)) file.write(line + "\n");
}
}  // namespace

extern "C" __attribute__((visibility("default"))) int quorvex_app_main(int argc, char** argv) {
    static int qtArgc = 1;
    static char* qtArgv[] = {argv[0], nullptr};
    QApplication app(qtArgc, qtArgv);
    logLine("args " + QByteArray::number(argc - 1));
    for (int i = 1; i < argc; ++i) logLine(QByteArray("arg ") + argv[i]);

    QWidget window;
    window.setWindowTitle(QStringLiteral("Quorvex"));
    window.resize(200, 100);

    bool shown = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (window.isVisible() != shown) {
            shown = window.isVisible();
            logLine(shown ? "visible 1" : "visible 0");
        }
    });
    watch.start(20);
    logLine("running");
    QTimer::singleShot(qEnvironmentVariableIntValue("QX_FAKE_APP_EXIT_MS"), &app, &QApplication::quit);
    return app.exec();
}
