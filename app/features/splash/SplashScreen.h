#pragma once
// The first screen, shown until the application state is ready: the logo in a
// pulsing accent glow, the product name and the shimmering tagline fading in,
// and three loading dots that brighten one after another. Takes no input.
#include "app/features/splash/SplashLook.h"

#include <QWidget>

class QGraphicsOpacityEffect;
class QLabel;

namespace qx {

class AnimationController;
class ShimmerText;

class SplashScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kLogo = 150;
    static constexpr unsigned kPage = 0xFF0A1326;

    explicit SplashScreen(QWidget* parent = nullptr);
    ~SplashScreen() override;

    AnimationController* glow() const { return glow_; }
    AnimationController* intro() const { return intro_; }
    AnimationController* shim() const;
    SplashLook look() const;
    QString tagline() const;
    QRect logoRect() const;
    QRect dotsRect() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    class LoadingDots;
    void place();
    AnimationController* glow_;
    AnimationController* intro_;
    QWidget* nameBlock_;
    QGraphicsOpacityEffect* nameFade_;
    QLabel* name_;
    ShimmerText* tagline_;
    LoadingDots* dots_;
};

}  // namespace qx
