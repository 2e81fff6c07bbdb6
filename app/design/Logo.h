#pragma once
// The logo asset (assets/logo.png, compiled in): scaled once per pixel size and
// kept, and a view that shows it in a square box with optional rounded corners.
#include <QPixmap>
#include <QWidget>

namespace qx {

// The logo as a square pixmap of px logical pixels at the device pixel ratio.
QPixmap logoPixmap(double px, double dpr = 1.0);
// Paints the logo into box, its corners rounded by radius (0: as drawn).
void paintLogo(class QPainter& p, const QRectF& box, double radius = 0);

class LogoView : public QWidget {
    Q_OBJECT
public:
    explicit LogoView(int px, double radius = 0, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {px_, px_}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int px_;
    double radius_;
};

}  // namespace qx
