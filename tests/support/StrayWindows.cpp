#include "tests/support/StrayWindows.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include <algorithm>

namespace qx::test {

StrayWindows::StrayWindows() { QCoreApplication::instance()->installEventFilter(this); }

QStringList StrayWindows::take() {
    QStringList out;
    out.swap(strays_);
    return out;
}

bool StrayWindows::eventFilter(QObject* watched, QEvent* event) {
    // The event first: the filter also sees objects still being built (a vptr check would object).
    if (event->type() != QEvent::Show && event->type() != QEvent::ParentChange) return false;
    if (!watched->isWidgetType()) return false;
    auto* w = static_cast<QWidget*>(watched);
    if (event->type() == QEvent::Show && w->isWindow() && !w->parentWidget()) {
        if (shownAsWindows_.size() > 256)  // forget the ones that went
            std::erase_if(shownAsWindows_, [](const QPointer<QWidget>& p) { return p.isNull(); });
        shownAsWindows_.emplace_back(w);
    } else if (event->type() == QEvent::ParentChange && w->parentWidget()) {
        auto it = std::find(shownAsWindows_.begin(), shownAsWindows_.end(), w);
        if (it != shownAsWindows_.end()) {
            shownAsWindows_.erase(it);
            const QString what = QStringLiteral("%1 \"%2\" was shown as a window of its own, then put inside %3")
                                     .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName(),
                                          QString::fromLatin1(w->parentWidget()->metaObject()->className()));
            strays_ << what;
            ADD_FAILURE() << what.toStdString() << ": give a widget its parent before it is shown";
        }
    }
    return false;
}

}  // namespace qx::test
