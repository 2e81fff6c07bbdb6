#pragma once
// Pieces the account screen and its pages share: an icon view that can follow
// the reading direction, the settings row inside its card, section captions,
// the page header with its back button, notices and the master switch card.
#include "app/design/Icons.h"

#include <QColor>
#include <QLabel>
#include <QWidget>

#include <functional>
#include <string>

class QHBoxLayout;
class QVBoxLayout;

namespace qx {

class ElidedText;
class QXSwitch;
class Tappable;

// A painted icon; a "forward" chevron points to the reading end (left in right-to-left).
class IconView : public QWidget {
    Q_OBJECT
public:
    IconView(QXIcon icon, QColor color, double px, QWidget* parent = nullptr);
    void setIcon(QXIcon icon);
    void setColor(QColor color);
    QXIcon icon() const { return icon_; }
    // chevronRight/arrowBack and chevronLeft swap in right-to-left.
    void setFollowsDirection(bool on);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QXIcon icon_;
    QColor color_;
    double px_;
    bool follows_ = false;
};

// AccountScreen::_tile: icon, label (and an optional second line), then the trailing view or
// text, then a chevron (not after a switch), in a card. With onTap a tap gives the selection
// haptic and calls it.
class SettingsRow : public QWidget {
    Q_OBJECT
public:
    SettingsRow(QXIcon icon, std::function<void()> onTap, QWidget* trailing = nullptr, QWidget* parent = nullptr);
    void setLabel(const QString& text);
    void setSubtitle(const QString& text, QColor color, bool semiBold = false);  // empty hides it
    void setTrailingText(const QString& text);
    QString label() const;
    QString subtitle() const;
    QString trailingText() const;
    QWidget* trailing() const { return trailing_; }
    // The switch rows (ad blocking, kill switch) end with their switch.
    void setChevronShown(bool shown);
    bool chevronShown() const;
    void tap();

private:
    Tappable* area_;
    QWidget* chevron_;
    ElidedText* label_;
    QLabel* subtitle_;
    QLabel* trailingText_;
    QWidget* trailing_;
};

// AccountScreen::_section: the caption text upper-cased, small, grey, bold, slightly spaced.
QLabel* sectionCaption();
void setSectionText(QLabel* caption, const QString& title);

// A page's top row: the back button (closes the page), the title on one line, trailing views.
class PageHeader : public QWidget {
    Q_OBJECT
public:
    explicit PageHeader(std::function<void()> onBack, QWidget* parent = nullptr);
    void setTitle(const QString& text);
    QString title() const;
    void addTrailing(QWidget* w);
    Tappable* backButton() const { return back_; }

private:
    Tappable* back_;
    ElidedText* title_;
    QHBoxLayout* row_;
};

// A tinted notice: icon, optional bold title and text, in the given colour.
class NoticeBox : public QWidget {
    Q_OBJECT
public:
    NoticeBox(QXIcon icon, QRgb color, QWidget* parent = nullptr);
    void setTexts(const QString& title, const QString& text);
    QString text() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QRgb color_;
    QLabel* title_;
    QLabel* text_;
};

// A small bold label on a rounded pill tinted with its own colour ("this device", "not running").
class TintPill : public QLabel {
    Q_OBJECT
public:
    TintPill(const QString& text, QRgb color, QMargins padding, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QRgb color_;
};

// The master card of the game-mode and per-app pages: icon square (gold when on), title,
// subtitle and the switch.
class MasterCard : public QWidget {
    Q_OBJECT
public:
    MasterCard(QXIcon icon, std::function<void(bool)> onToggle, QWidget* parent = nullptr);
    void setTexts(const QString& title, const QString& subtitle);
    void setOn(bool on);
    QXSwitch* toggle() const { return switch_; }

private:
    class Badge;
    Badge* badge_;
    QLabel* title_;
    QLabel* subtitle_;
    QXSwitch* switch_;
};

// A text button in the accent colour (the pages' Save): dimmed and inert when disabled.
class TextButton : public QWidget {
    Q_OBJECT
public:
    TextButton(std::function<void()> onTap, QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const;
    void setIcon(QXIcon icon);
    // An icon without text is named by the text of key.
    void setNameKey(std::string key);
    void setActive(bool on);
    bool active() const { return active_; }
    void tap();
    Tappable* area() const { return area_; }

private:
    Tappable* area_;
    IconView* icon_ = nullptr;
    QLabel* label_;
    std::function<void()> onTap_;
    bool active_ = true;
};

// A page body with a centred accent spinner.
QWidget* spinnerPage();
// Draws w (and its children) at opacity (1: no effect).
void setViewOpacity(QWidget* w, double opacity);
double viewOpacity(const QWidget* w);

// Closes page if it is on a navigator (wherever it stands).
void closePage(QWidget* page);

// A vertical scroll area over a transparent column; returns the column's layout.
QVBoxLayout* scrollColumn(QVBoxLayout* into, QMargins margins, int spacing);

}  // namespace qx
