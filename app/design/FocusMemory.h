#pragma once
// Where the keyboard was, so it can be put back after the view changed under
// it: a list built again, a page that comes back when the one above it closes.
// The same widget while it lives; else the item that carries its key (a row
// made anew); else the item now at its place among the scope's Tab stops (the
// neighbour of one that went). What takes it back is scrolled into view.
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

namespace qx {

// Names a focusable item across rebuilds (a program's name, a device's id).
void setFocusKey(QWidget* item, const QString& key);
QString focusKey(const QWidget* item);

// Scrolls every scroll area around w so that w shows in full (as far as it fits).
void revealWidget(QWidget* w);

class FocusMemory {
public:
    FocusMemory() = default;
    // The focus inside scope now (nothing when it is elsewhere).
    static FocusMemory of(QWidget* scope);
    // The control the person used: the one acting now (a click may leave the focus
    // elsewhere) when it is a Tab stop inside scope, else the focus inside scope.
    static FocusMemory ofPlaceUsed(QWidget* scope);
    bool empty() const { return !had_; }
    // Puts the focus back inside scope; false when scope has no control to take it.
    bool restore(QWidget* scope) const;

private:
    static FocusMemory at(QWidget* scope, QWidget* w);
    bool had_ = false;
    QPointer<QWidget> widget_;
    QString key_;
    int place_ = -1;
};

// Runs rebuild; when the focus was inside scope and the rebuild took it away, puts it back.
void keepFocusAcross(QWidget* scope, const std::function<void()>& rebuild);

}  // namespace qx
