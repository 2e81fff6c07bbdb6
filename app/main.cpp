// Entry of the application library. The runner loads data/app.so and calls
// quorvex_app_main with the program's arguments in UTF-8.
#include <QApplication>
#include <QLabel>
#include <QTimer>

#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" __attribute__((visibility("default"))) int quorvex_app_main(int argc, char** argv) {
    // Qt keeps a reference to argc: it must outlive the application object.
    static int qtArgc = 1;
    static char* qtArgv[] = {argv && argc > 0 ? argv[0] : const_cast<char*>("quorvex_app"), nullptr};
    QApplication app(qtArgc, qtArgv);
    QApplication::setApplicationName(QStringLiteral("Quorvex"));

    QLabel window(QStringLiteral("Quorvex"));
    window.setWindowTitle(QStringLiteral("Quorvex"));
    window.setAlignment(Qt::AlignCenter);
    window.resize(380, 640);
    window.show();

    // QX_EXIT_AFTER_MS lets tests and headless checks end the run by themselves.
    if (const char* ms = std::getenv("QX_EXIT_AFTER_MS")) {
        QTimer::singleShot(std::atoi(ms), &app, [] { QApplication::quit(); });
    }
    return app.exec();
}
