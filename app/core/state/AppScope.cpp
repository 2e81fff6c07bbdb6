/*
 * Publishes the AppState's notifier as a dynamic property on a root object and as a process-wide
 * fallback. Lookups climb the parent chain from the given object and stop at the nearest notifier
 * found.
 */
#include "app/core/state/AppScope.h"

#include "app/core/state/AppState.h"

#include <QPointer>
#include <QVariant>

#include <stdexcept>

namespace qx {

namespace {
constexpr const char* kProperty = "qxAppState";
// QPointer turns null when the notifier is destroyed, so the fallback cannot dangle.
QPointer<AppStateNotifier>& installed() {
    static QPointer<AppStateNotifier> p;
    return p;
}
}  // namespace

void AppScope::install(QObject* root, AppState* state) {
    AppStateNotifier* n = state ? state->notifier() : nullptr;
    if (root) root->setProperty(kProperty, QVariant::fromValue(static_cast<QObject*>(n)));
    installed() = n;
}

void AppScope::uninstall(QObject* root) {
    if (root) {
        auto* held = qobject_cast<AppStateNotifier*>(root->property(kProperty).value<QObject*>());
        // Clears the fallback only if it is this root's notifier, so uninstalling an older root
        // keeps a later install working.
        if (held && installed() == held) installed() = nullptr;
        root->setProperty(kProperty, QVariant());
    }
}

AppState* AppScope::maybeOf(const QObject* context) {
    for (const QObject* o = context; o; o = o->parent()) {
        const QVariant v = o->property(kProperty);
        if (v.isValid())
            if (auto* n = qobject_cast<AppStateNotifier*>(v.value<QObject*>())) return n->state();
    }
    return installed() ? installed()->state() : nullptr;
}

AppState& AppScope::of(const QObject* context) {
    AppState* s = maybeOf(context);
    if (!s) throw std::logic_error("AppScope::of: no AppState above this view");
    return *s;
}

}  // namespace qx
