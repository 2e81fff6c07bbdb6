#include "app/core/startup/QtUiHost.h"

#include "app/core/startup/ErrorView.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QTimer>

#include <stdexcept>

namespace qx {

class QtUiHost::FirstFrameFilter final : public QObject {
public:
    FirstFrameFilter(QObject* parent, std::function<void()> action) : QObject(parent), action_(std::move(action)) {}

    void fire() {
        if (!action_) return;
        auto a = std::move(action_);
        action_ = nullptr;
        a();
        deleteLater();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::Paint || e->type() == QEvent::UpdateRequest || e->type() == QEvent::Expose) {
            watched->removeEventFilter(this);
            QTimer::singleShot(0, this, [this] { fire(); });
        }
        return false;
    }

private:
    std::function<void()> action_;
};

QtUiHost::QtUiHost(bool showWindow) : show_(showWindow) {}
QtUiHost::~QtUiHost() = default;

void QtUiHost::ensureBinding() {
    if (!QApplication::instance()) throw std::logic_error("the application object must exist before start-up");
}

void QtUiHost::installErrorView() { setErrorViewBuilder(makeErrorView); }

Task<void> QtUiHost::requestPortraitUp() { co_return; }  // a desktop window has no orientation

void QtUiHost::runBootView() {
    auto* label = new QLabel(QStringLiteral("Quorvex"));
    label->setAlignment(Qt::AlignCenter);
    window_.reset(label);
    window_->setWindowTitle(QStringLiteral("Quorvex"));
    window_->resize(380, 640);
    if (show_) window_->show();
}

void QtUiHost::onFirstFrame(std::function<void()> action) {
    auto* filter = new FirstFrameFilter(QApplication::instance(), std::move(action));
    if (window_ && window_->isVisible()) {
        window_->installEventFilter(filter);
        window_->update();
    } else {
        // A hidden window still gets its first frame built: count the first turn of the loop.
        QTimer::singleShot(0, filter, [filter] { filter->fire(); });
    }
}

void QtUiHost::exitProcess(int code) {
    exitCode_ = code;
    QCoreApplication::exit(code);
}

}  // namespace qx
