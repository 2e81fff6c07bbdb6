#pragma once
// Whether animations run where a view stands. A container mutes a subtree (the
// home shell mutes its hidden tabs); views below ask enabledAt() and hear changes
// through watch(). A muted entrance jumps to its end instead of playing later.
#include <QObject>

#include <functional>

class QWidget;

namespace qx {

class TickerMode {
public:
    TickerMode() = delete;

    // Mutes or unmutes subtree and tells every watcher inside it.
    static void setEnabled(QWidget* subtree, bool enabled);
    // False when w or any of its ancestors is muted.
    static bool enabledAt(const QWidget* w);
    // Calls onChange(enabledAt(w)) whenever a setEnabled above w changes it; lives as long as w.
    static void watch(QWidget* w, std::function<void(bool)> onChange);
};

}  // namespace qx
