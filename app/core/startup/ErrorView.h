#pragma once
// What the UI shows in place of a view whose build failed.
#include "app/core/startup/UiErrors.h"

#include <QObject>

#include <exception>
#include <functional>

class QWidget;

namespace qx {

using ErrorViewBuilder = std::function<QWidget*(const UiError&, QWidget* parent)>;

// The page installed by the entry: "QX ERR:", the error, an empty line and the
// stack, small red text on dark, scrollable, top left.
QWidget* makeErrorView(const UiError& error, QWidget* parent = nullptr);

void setErrorViewBuilder(ErrorViewBuilder builder);
// The installed builder; a bare label until the entry installs one.
QWidget* buildErrorView(const UiError& error, QWidget* parent = nullptr);

// Reports error as a UI error and gives the view that stands in for the one whose build failed.
QWidget* errorViewFor(std::exception_ptr error, QWidget* parent = nullptr);
// What build makes; when it throws, the error view in its place (reported).
QWidget* buildOrErrorView(const std::function<QWidget*()>& build, QWidget* parent = nullptr);

// Where the application object sends an exception that left an event handler:
// it becomes a UI error (printed, then reported by the installed hook).
class UiErrorSink final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    Q_INVOKABLE void uiError(const QString& text);
};

}  // namespace qx
