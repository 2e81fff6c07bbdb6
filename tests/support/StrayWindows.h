#pragma once
// Watches for a widget shown before it has its parent: Qt makes it a window of
// its own, which on Windows is created and activated (it takes the keyboard),
// and it becomes a child only later. The test entry installs one for every test.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <vector>

class QWidget;

namespace qx::test {

class StrayWindows final : public QObject {
public:
    StrayWindows();
    // What was shown as its own window and then given a parent, since the last take.
    QStringList take();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::vector<QPointer<QWidget>> shownAsWindows_;
    QStringList strays_;
};

}  // namespace qx::test
