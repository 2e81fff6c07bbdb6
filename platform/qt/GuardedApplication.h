#pragma once
// The program's Qt application object. Qt carries no C++ exception through its
// event dispatch: one thrown out of an event handler would end the process (with
// the tunnel up). It is caught here, in the one place every event passes, handed
// to the UI error sink the application library installed (printed while there is
// none), and the program goes on.
#include <QApplication>

namespace qx {

class GuardedApplication : public QApplication {
public:
    GuardedApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;

    // The sink is a QObject with an invokable uiError(QString), kept as a property
    // of the application object: the runner and the application library are two
    // binaries, and the object is what both see.
    static void installUiErrorSink(QObject* sink);
    // Hands an error text to the installed sink; false when there is none.
    static bool sendToSink(const QString& text);
};

}  // namespace qx
