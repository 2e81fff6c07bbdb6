#include "app/core/startup/ErrorView.h"

#include "base/async/ErrorHook.h"

#include <QLabel>
#include <QScrollArea>

namespace qx {

namespace {
ErrorViewBuilder& slot() {
    static ErrorViewBuilder b;
    return b;
}
}  // namespace

QWidget* makeErrorView(const UiError& error, QWidget* parent) {
    auto* area = new QScrollArea(parent);
    area->setObjectName(QStringLiteral("qxErrorView"));
    area->setWidgetResizable(true);
    area->setStyleSheet(QStringLiteral("QScrollArea, QLabel { background: #111111; }"));
    auto* text = new QLabel;
    text->setTextFormat(Qt::PlainText);  // error texts come from anywhere
    text->setText(QStringLiteral("QX ERR:\n") + QString::fromStdString(error.exception) + QStringLiteral("\n\n") +
                  QString::fromStdString(error.stack));
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text->setStyleSheet(QStringLiteral("color: #ff4d4d; font-size: 11px; padding: 8px;"));
    area->setWidget(text);
    return area;
}

void setErrorViewBuilder(ErrorViewBuilder builder) { slot() = std::move(builder); }

QWidget* buildErrorView(const UiError& error, QWidget* parent) {
    if (auto& b = slot()) return b(error, parent);
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(QString::fromStdString(error.exception));
    return label;
}

QWidget* errorViewFor(std::exception_ptr error, QWidget* parent) {
    const UiError e{describeError(error), {}};
    reportUiError(e);
    return buildErrorView(e, parent);
}

QWidget* buildOrErrorView(const std::function<QWidget*()>& build, QWidget* parent) {
    try {
        return build();
    } catch (...) {
        return errorViewFor(std::current_exception(), parent);
    }
}

void UiErrorSink::uiError(const QString& text) { reportUiError(UiError{text.toStdString(), {}}); }

}  // namespace qx
