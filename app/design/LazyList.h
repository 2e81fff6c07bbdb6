#pragma once
// A vertical list that builds a row only when it scrolls into view: rows of
// known heights with a fixed gap, widgets made by a builder for the visible
// range (plus a little overscan) and dropped when they leave it. A row keeps its
// widget across setRows() while its identity text stays the same, so a rebuild
// of the list on every state change costs only the rows that changed.
#include <QAbstractScrollArea>
#include <QMargins>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace qx {

class LazyList : public QAbstractScrollArea {
    Q_OBJECT
public:
    struct Rows {
        int count = 0;
        std::function<int(int index)> height;
        // Equal identity: the built widget still shows the row as it is now.
        std::function<std::string(int index)> identity;
        std::function<QWidget*(int index)> build;
    };
    static constexpr int kOverscanPx = 160;

    explicit LazyList(int gap, QMargins padding = {}, QWidget* parent = nullptr);
    ~LazyList() override;

    // Replaces the rows; the scroll position stays (clamped to the new length).
    void setRows(Rows rows);
    int count() const { return rows_.count; }
    // The widget of a row while it is built, else null.
    QWidget* rowWidget(int index) const;
    int builtCount() const { return static_cast<int>(built_.size()); }
    // Top of a row in content coordinates.
    int rowTop(int index) const;
    int contentHeight() const;
    void scrollToRow(int index);

protected:
    void resizeEvent(QResizeEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* e) override;

private:
    struct Built {
        std::string identity;
        QWidget* widget;
    };
    void relayout();
    void updateScrollBar();
    void drop(QWidget* w);
    // Keeps a row that took keyboard focus in view.
    void focusMoved(QWidget* now);

    int gap_;
    QMargins padding_;
    Rows rows_;
    std::vector<int> tops_;  // content y of every row, then the end
    std::map<int, Built> built_;
};

}  // namespace qx
