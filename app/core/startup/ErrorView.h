#pragma once
// What the UI shows in place of a view whose build failed.
#include "app/core/startup/UiErrors.h"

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

}  // namespace qx
