#pragma once
// Country flags: a vector flag of the two-letter code (compiled-in SVGs, drawn
// 1.35 x size, cover-fit, corner radius 3, rendered once per size and kept), else
// the emoji text itself (a globe or any other symbol). ccFromFlagEmoji reads the
// code out of a flag emoji.
#include <QString>
#include <QWidget>

#include <string>
#include <string_view>

class QPainter;

namespace qx {

// Two upper-case letters from a text that starts with two regional indicator symbols, else "".
std::string ccFromFlagEmoji(std::string_view text);

// What a flag view draws: a flag picture of code (two letters, upper case), or the emoji text.
struct FlagChoice {
    QString code;
    QString emoji;
    bool isPicture() const { return code.size() == 2; }
};
// cc trimmed when it is two characters long, else the code read from the emoji.
FlagChoice chooseFlag(const QString& cc, const QString& emoji);

class FlagRenderer {
public:
    static constexpr double kAspect = 1.35;
    static constexpr double kRadius = 3;

    // Whether a flag picture exists for code (either case).
    static bool has(const QString& code);
    // The flag of code in a box of logical size (cover-fit, rounded), at the device pixel ratio;
    // an unknown code gives the neutral placeholder. Rendered once per code and pixel size.
    static QPixmap pixmap(const QString& code, QSizeF size, double dpr = 1.0);
    // Renders or cache hits so far (benchmarks and tests).
    static int renders();
    static int hits();
    static void clearCache();
};

// Paints what flagView shows, into a box size high and 1.35 x size wide at topLeft.
void paintFlag(QPainter& p, const QPointF& topLeft, const FlagChoice& choice, double size);

class FlagView : public QWidget {
    Q_OBJECT
public:
    FlagView(const QString& cc, const QString& emoji, double size, QWidget* parent = nullptr);

    void set(const QString& cc, const QString& emoji);
    const FlagChoice& choice() const { return choice_; }
    double flagSize() const { return size_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    FlagChoice choice_;
    double size_;
};

// A flag view for cc (or the emoji), size pixels high.
FlagView* flagView(const QString& cc, const QString& emoji, double size, QWidget* parent = nullptr);

}  // namespace qx
