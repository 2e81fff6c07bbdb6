#pragma once
// Hands the one AppState down the view tree: install() puts it on the root
// object; of() / maybeOf() find it from any object below (parent chain), falling
// back to the installed instance for windows that have no parent.
#include <QObject>

namespace qx {

class AppState;

class AppScope {
public:
    static void install(QObject* root, AppState* state);
    static void uninstall(QObject* root);
    // The AppState above context; it must exist (std::logic_error otherwise).
    static AppState& of(const QObject* context);
    static AppState* maybeOf(const QObject* context);
};

}  // namespace qx
