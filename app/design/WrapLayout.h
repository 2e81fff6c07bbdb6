#pragma once
// Items in rows that wrap at the width the layout is given, in reading order
// (right to left mirrors them), with a fixed gap. Its height follows its width,
// so the widget it lays out is always as tall as its rows, whatever order the
// resizes, shows and direction changes come in.
#include <QLayout>
#include <QList>

namespace qx {

class WrapLayout final : public QLayout {
public:
    explicit WrapLayout(QWidget* parent, int gap);
    ~WrapLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return static_cast<int>(items_.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;

    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    // Places the items in rect when place is true; the height the rows take.
    int arrange(const QRect& rect, bool place) const;

    QList<QLayoutItem*> items_;
    int gap_;
};

}  // namespace qx
