#include "platform/qt/GuardedApplication.h"

#include "platform/ports/EngineHost.h"

#include <QPointer>
#include <QVariant>

#include <cstdio>
#include <exception>

namespace qx {

namespace {

QString describeCurrent() {
    try {
        throw;
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

}  // namespace

GuardedApplication::GuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool GuardedApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        const QString text = describeCurrent();
        if (!sendToSink(text)) std::fprintf(stderr, "==== UI error ====\n%s\n", text.toUtf8().constData());
        return false;
    }
}

void GuardedApplication::installUiErrorSink(QObject* sink) {
    if (QCoreApplication* app = QCoreApplication::instance())
        app->setProperty(engine_host::kUiErrorSinkProperty, QVariant::fromValue(sink));
}

bool GuardedApplication::sendToSink(const QString& text) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return false;
    QPointer<QObject> sink = app->property(engine_host::kUiErrorSinkProperty).value<QObject*>();
    if (!sink) return false;
    try {
        return QMetaObject::invokeMethod(sink, "uiError", Qt::DirectConnection, Q_ARG(QString, text));
    } catch (...) {
        return true;  // the sink's own failure stays inside
    }
}

}  // namespace qx
