#pragma once
// The browser's own title bar (46 px): logo and name (drag to move, double
// click to maximize), the tab chips with the new-tab button, and the three
// window buttons.
#include "app/design/Icons.h"

#include <QWidget>

#include <vector>

class QScrollArea;

namespace qx {
class FocusRing;
}

namespace qx::browser {
class BrowserScreenState;
struct Tab;
}  // namespace qx::browser

namespace qx::browser {

class IconButton;
class TabChip;

class BrowserTitleBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 46;
    BrowserTitleBar(BrowserScreenState& state, QWidget* parent = nullptr);

    // Rebuilds the strip from the page state.
    void sync();
    const std::vector<TabChip*>& chips() const { return chips_; }
    double chipWidth() const { return chipWidth_; }
    bool scrolls() const { return scrolls_; }
    IconButton* newTabButton() const { return newTab_; }
    // Minimize, maximize or restore, close.
    const std::vector<IconButton*>& windowButtons() const { return winButtons_; }

protected:
    void resizeEvent(QResizeEvent*) override;
    void paintEvent(QPaintEvent*) override;

private:
    void layoutStrip();
    BrowserScreenState& state_;
    QWidget* brand_;
    QWidget* stripArea_;
    QScrollArea* scroll_;
    QWidget* strip_;
    QWidget* filler_;
    IconButton* newTab_;
    std::vector<IconButton*> winButtons_;
    std::vector<TabChip*> chips_;
    double chipWidth_ = 210;
    bool scrolls_ = false;
};

// One chip: the tab's icon, label and close mark; click, middle click, drag to
// reorder. A stop for Tab (the arrows go along the strip); Enter or Space select
// its tab.
class TabChip : public QWidget {
    Q_OBJECT
public:
    TabChip(BrowserScreenState& state, int index, QWidget* parent);
    int index() const { return index_; }
    bool showsLabel() const;
    bool showsClose() const;
    bool selected() const;
    QString label() const;
    // What the chip's icon shows: "loading", "favicon" or "globe".
    QString iconKind() const;
    bool showsFocusRing() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void focusInEvent(QFocusEvent*) override;
    void focusOutEvent(QFocusEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void dragEnterEvent(QDragEnterEvent*) override;
    void dropEvent(QDropEvent*) override;

private:
    QRectF closeRect() const;
    const Tab* tab() const;
    BrowserScreenState& state_;
    FocusRing* ring_;
    int index_;
    QPoint pressAt_;
    bool pressed_ = false;
    bool dragging_ = false;
};

// Press and drag moves the window; a double click toggles maximize.
class WindowDragArea : public QWidget {
    Q_OBJECT
public:
    WindowDragArea(BrowserScreenState& state, QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;

private:
    BrowserScreenState& state_;
    bool armed_ = false;
};

}  // namespace qx::browser
