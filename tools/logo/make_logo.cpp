// Renders an SVG drawing into a square PNG of the given side.
//   qx_make_logo IN.svg OUT.png [SIDE]
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>
#include <cstdlib>

// Loads the drawing, checks it together with the side, and paints it on a transparent square image
// that is saved as PNG; bad usage returns 2, other failures 1.
int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: qx_make_logo IN.svg OUT.png [SIDE]\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int side = argc > 3 ? std::atoi(argv[3]) : 512;
    QSvgRenderer svg(QString::fromLocal8Bit(argv[1]));
    // atoi gives 0 for text that is no number, so the lower bound rejects that too.
    if (!svg.isValid() || side < 16 || side > 4096) {
        std::fprintf(stderr, "qx_make_logo: cannot read %s or bad side %d\n", argv[1], side);
        return 1;
    }
    QImage img(side, side, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    svg.render(&p, QRectF(0, 0, side, side));
    // Painting must end before the image is saved.
    p.end();
    if (!img.save(QString::fromLocal8Bit(argv[2]), "PNG", 9)) {
        std::fprintf(stderr, "qx_make_logo: cannot write %s\n", argv[2]);
        return 1;
    }
    std::printf("qx_make_logo: %s (%d px)\n", argv[2], side);
    return 0;
}
