#pragma once
// A card: card fill, hairline border and corner radius 16 around its child, with
// the caller's padding.
#include <QMargins>
#include <QWidget>

namespace qx {

class QXCard : public QWidget {
    Q_OBJECT
public:
    static constexpr double kRadius = 16;

    explicit QXCard(QWidget* child, QMargins padding, QWidget* parent = nullptr);

    QWidget* child() const { return child_; }
    void setChild(QWidget* child);
    void setRadius(double r);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QWidget* child_ = nullptr;
    double radius_ = kRadius;
};

// Paints the card look (fill, hairline, radius) into box: for views that draw cards themselves.
void paintCard(class QPainter& p, const QRectF& box, double radius = QXCard::kRadius);

}  // namespace qx
