#include "app/core/startup/QtUiHost.h"

#include "app/core/startup/ErrorView.h"
#include "platform/ports/EngineHost.h"
#include "platform/qt/GuardedApplication.h"

#include <QApplication>
#include <QEvent>
#include <QLayout>
#include <QTimer>
#include <QVariant>
#include <QWidget>

#include <stdexcept>

namespace qx {

class QtUiHost::FirstFrameFilter final : public QObject {
public:
    FirstFrameFilter(QObject* parent, std::function<void()> action) : QObject(parent), action_(std::move(action)) {}
    // Hosted, the view is a child whose opaque children cover it: the first
    // paint of any widget inside it is the frame.
    FirstFrameFilter(QObject* parent, QWidget* view, std::function<void()> action)
        : QObject(parent), view_(view), action_(std::move(action)) {}

    void fire() {
        if (!action_) return;
        auto a = std::move(action_);
        action_ = nullptr;
        a();
        deleteLater();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (view_) {
            if (e->type() != QEvent::Paint || !watched->isWidgetType()) return false;
            auto* w = static_cast<QWidget*>(watched);
            if (w != view_ && !view_->isAncestorOf(w)) return false;
        } else if (e->type() != QEvent::Paint && e->type() != QEvent::UpdateRequest && e->type() != QEvent::Expose) {
            return false;
        }
        watched->removeEventFilter(this);
        if (view_) QCoreApplication::instance()->removeEventFilter(this);
        QTimer::singleShot(0, this, [this] { fire(); });
        return false;
    }

private:
    QPointer<QWidget> view_;
    std::function<void()> action_;
};

QtUiHost::QtUiHost(bool showWindow, std::function<QWidget*()> makeBootView)
    : show_(showWindow), makeBootView_(std::move(makeBootView)) {}
QtUiHost::QtUiHost(QWidget* engineView, std::function<QWidget*()> makeBootView)
    : show_(false), engineView_(engineView), makeBootView_(std::move(makeBootView)) {}
QtUiHost::~QtUiHost() = default;

QWidget* QtUiHost::engineView() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return nullptr;
    return qobject_cast<QWidget*>(app->property(engine_host::kViewProperty).value<QObject*>());
}

void QtUiHost::ensureBinding() {
    if (!QApplication::instance()) throw std::logic_error("the application object must exist before start-up");
}

void QtUiHost::installErrorView() {
    setErrorViewBuilder(makeErrorView);
    // An exception out of an event handler becomes a UI error too, and the program goes on.
    if (QCoreApplication* app = QCoreApplication::instance()) GuardedApplication::installUiErrorSink(new UiErrorSink(app));
}

Task<void> QtUiHost::requestPortraitUp() { co_return; }  // a desktop window has no orientation

void QtUiHost::runBootView() {
    QWidget* view = makeBootView_ ? makeBootView_() : nullptr;
    if (!view) view = new QWidget;
    window_ = view;
    if (engineView_) {
        // The runner's window carries the title and the size; the engine shows it.
        if (QLayout* layout = engineView_->layout()) {
            layout->addWidget(view);
        } else {
            view->setParent(engineView_);
            view->resize(engineView_->size());
        }
        view->show();
    } else {
        owned_.reset(view);
        view->setWindowTitle(QStringLiteral("Quorvex"));
        view->resize(kWidth, kHeight);
        view->setMinimumSize(360, 560);
        if (show_) view->show();
    }
    auto waiting = std::move(beforeView_);
    beforeView_.clear();
    for (auto& a : waiting) onFirstFrame(std::move(a));
}

void QtUiHost::onFirstFrame(std::function<void()> action) {
    if (!window_) {
        beforeView_.push_back(std::move(action));
        return;
    }
    if (engineView_) {
        // The engine draws the frame, also while its window is hidden.
        auto* filter = new FirstFrameFilter(QApplication::instance(), window_, std::move(action));
        QApplication::instance()->installEventFilter(filter);
        window_->update();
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
