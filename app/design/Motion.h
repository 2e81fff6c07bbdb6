#pragma once
// The kit's two animations. FadeInUp: the child's entrance, once, on the next
// turn of the event loop after it is built: 420 ms, ease-out cubic, sliding up
// from 18 % of its height below and fading in; where animations are muted it is
// set to its end at once. replay() plays it again from the start, in place.
// ShimmerText: a single line of text painted through a
// moving horizontal gradient (base, highlight, base), repeating every period.
#include <QColor>
#include <QFont>
#include <QImage>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

namespace qx {

class AnimationController;
class Timer;

class FadeInUp : public QWidget {
    Q_OBJECT
public:
    static constexpr std::int64_t kDurationMs = 420;

    explicit FadeInUp(QWidget* child, QWidget* parent = nullptr);
    ~FadeInUp() override;

    // The entrance once more from its start, with the same child and wrapper.
    void replay();
    QWidget* child() const { return child_; }
    AnimationController* controller() const { return ctrl_; }
    // Where the child stands now: its offset below its place and its opacity.
    double offsetY() const;
    double opacity() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int w) const override;

protected:
    void resizeEvent(QResizeEvent*) override;
    // A child taken over by another parent (a replayed entrance) is no longer moved from here.
    void childEvent(QChildEvent* e) override;

private:
    void begin();
    void start();
    void apply();
    QWidget* child_;
    AnimationController* ctrl_;
    std::unique_ptr<Timer> kick_;
};

class ShimmerText : public QWidget {
    Q_OBJECT
public:
    static constexpr std::int64_t kFrameMs = 33;

    ShimmerText(QString text, QFont font, QColor base, QColor highlight, std::int64_t periodMs,
                QWidget* parent = nullptr);
    ~ShimmerText() override;

    void setText(QString text);
    QString text() const { return text_; }
    AnimationController* controller() const { return ctrl_; }
    // The gradient's span in the text box's alignment units (-1 left edge .. +1 right edge) at phase t.
    static std::pair<double, double> gradientSpan(double t);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    struct Layout {
        QSize size;
        QString text;
        QString shown;  // elided to the width
        double textW = 0;
        QRect box;
    };
    const Layout& layout() const;
    // Where the glyphs stand, with a little room for antialiasing, over the whole height.
    QRect textBox() const;
    QString text_;
    QFont font_;
    QColor base_, highlight_;
    AnimationController* ctrl_;
    QImage mask_;   // the glyphs in white, drawn once per text and size
    QString maskKey_;
    QImage frame_;  // the gradient through the mask, reused each frame
    mutable std::optional<Layout> layout_;
};

// A warning mark and tr("blocked_here") in orange, 10.5 px semi-bold, on one line cut with an ellipsis.
class BlockedHereBadge : public QWidget {
    Q_OBJECT
public:
    explicit BlockedHereBadge(QWidget* parent = nullptr);
    QString text() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
};

}  // namespace qx
