#pragma once
// The pieces the server list screen is drawn with: tab pills, the round icon
// button, one-line texts, the country, location and measured rows, the
// automatic card and the latency pill. Each paints what it is given; the
// screen decides what that is (ServersView).
#include "app/design/Icons.h"
#include "app/features/servers/ServerGrouping.h"
#include "app/features/servers/ServersView.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

#include <functional>

namespace qx {

class TvFocusable;

QString qstr(const std::string& utf8);
QString trText(std::string_view key);

// One line of plain text cut with an ellipsis.
class OneLineText : public QWidget {
    Q_OBJECT
public:
    OneLineText(const QString& text, const QFont& font, const QColor& color, QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return text_; }
    void setAlignment(Qt::Alignment a);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString text_;
    QFont font_;
    QColor color_;
    Qt::Alignment align_ = Qt::AlignLeft;
};

// A tab of the top row: its label on a pill, accent while selected.
class TabPill : public QWidget {
    Q_OBJECT
public:
    explicit TabPill(const QString& label, QWidget* parent = nullptr);
    void setSelected(bool selected);
    bool selected() const { return selected_; }
    QString label() const { return label_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString label_;
    bool selected_ = false;
};

// A round icon on a card fill (the search button, the back arrow), side px square.
class RoundIcon : public QWidget {
    Q_OBJECT
public:
    RoundIcon(QXIcon icon, int side, QWidget* parent = nullptr);
    QXIcon icon() const { return icon_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QXIcon icon_;
};

// Row heights of the lists (the lists are lazy: heights are known before a row exists).
struct ServersRowHeights {
    static constexpr int kGap = 9;
    static constexpr int kCountry = 66, kCountryBlocked = 84;
    static constexpr int kLocation = 56, kLocationBlocked = 74;
    static int country(const CountryGroup& c) { return c.blockedHere ? kCountryBlocked : kCountry; }
    static int location(const Loc& l) { return l.blockedHere ? kLocationBlocked : kLocation; }
};

// A country of the list: flag, name, number of locations, badge, chevron; taps open it.
TvFocusable* countryRow(const CountryGroup& c, std::function<void()> onTap);

// A location: flag, label, badge, and the heart that toggles the favourite; taps choose it.
class LocationRow : public QWidget {
    Q_OBJECT
public:
    LocationRow(const Loc& loc, bool favourite, std::function<void()> onTap, std::function<void()> onHeart,
                QWidget* parent = nullptr);
    bool favourite() const { return favourite_; }
    QString label() const;
    TvFocusable* body() const { return body_; }
    QWidget* heart() const { return heart_; }

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    bool favourite_;
    TvFocusable* body_;
    QWidget* heart_;
    OneLineText* label_;
};

// The pill of a measured time: icon and text on its colour at 14 %.
class LatencyPillView : public QWidget {
    Q_OBJECT
public:
    explicit LatencyPillView(LatencyPill pill, QWidget* parent = nullptr);
    const LatencyPill& pill() const { return pill_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    LatencyPill pill_;
};

// A measured server: flag, label, fastest tag, badge, latency pill.
class OptimalRow : public QWidget {
    Q_OBJECT
public:
    OptimalRow(const OptimalServer& row, bool fastest, QWidget* parent = nullptr);
    bool showsFastest() const { return fastest_; }
    LatencyPillView* pill() const { return pill_; }

private:
    bool fastest_;
    LatencyPillView* pill_;
};

// The automatic choice on top of the measured list; accent border, tint and check while it is on.
class AutoCard : public QWidget {
    Q_OBJECT
public:
    explicit AutoCard(bool on, QWidget* parent = nullptr);
    bool on() const { return on_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool on_;
};

}  // namespace qx
