#include "app/design/TickerMode.h"

#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace qx {

namespace {

constexpr const char* kMuted = "qxTickerMuted";
constexpr const char* kWatcherName = "qxTickerWatcher";

class Watcher final : public QObject {
public:
    Watcher(QWidget* w, std::function<void(bool)> cb) : QObject(w), widget(w), onChange(std::move(cb)),
                                                         last(TickerMode::enabledAt(w)) {
        setObjectName(QString::fromLatin1(kWatcherName));
    }
    void check() {
        const bool now = TickerMode::enabledAt(widget);
        if (now == last) return;
        last = now;
        if (onChange) onChange(now);
    }
    QWidget* widget;
    std::function<void(bool)> onChange;
    bool last;
};

}  // namespace

void TickerMode::setEnabled(QWidget* subtree, bool enabled) {
    if (!subtree) return;
    subtree->setProperty(kMuted, !enabled);
    QList<QPointer<Watcher>> watchers;
    const auto found = subtree->findChildren<QObject*>(QString::fromLatin1(kWatcherName));
    for (QObject* o : found) watchers << QPointer<Watcher>(static_cast<Watcher*>(o));
    for (const auto& w : watchers)
        if (w) w->check();
}

bool TickerMode::enabledAt(const QWidget* w) {
    for (const QWidget* at = w; at; at = at->parentWidget())
        if (at->property(kMuted).toBool()) return false;
    return true;
}

void TickerMode::watch(QWidget* w, std::function<void(bool)> onChange) {
    if (w) new Watcher(w, std::move(onChange));
}

}  // namespace qx
