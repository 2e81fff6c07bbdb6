#include "app/core/startup/QtUiHost.h"

#include "app/core/startup/ErrorView.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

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

QtUiHost::QtUiHost(bool showWindow, std::function<QWidget*()> makeBootView)
    : show_(showWindow), makeBootView_(std::move(makeBootView)) {}
QtUiHost::~QtUiHost() = default;

void QtUiHost::ensureBinding() {
    if (!QApplication::instance()) throw std::logic_error("the application object must exist before start-up");
}

void QtUiHost::installErrorView() { setErrorViewBuilder(makeErrorView); }

Task<void> QtUiHost::requestPortraitUp() { co_return; }  // a desktop window has no orientation

void QtUiHost::runBootView() {
    QWidget* view = makeBootView_ ? makeBootView_() : nullptr;
    window_.reset(view ? view : new QWidget);
    window_->setWindowTitle(QStringLiteral("Quorvex"));
    window_->resize(kWidth, kHeight);
    window_->setMinimumSize(360, 560);
    if (show_) window_->show();
    auto waiting = std::move(beforeView_);
    beforeView_.clear();
    for (auto& a : waiting) onFirstFrame(std::move(a));
}

void QtUiHost::onFirstFrame(std::function<void()> action) {
    if (!window_) {
        beforeView_.push_back(std::move(action));
        return;
    }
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
