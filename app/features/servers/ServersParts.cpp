#include "app/features/servers/ServersParts.h"

#include "app/core/i18n/Plural.h"
#include "app/core/i18n/Translate.h"
#include "app/core/tv/TvFocusable.h"
#include "app/design/Accessible.h"
#include "app/design/FlagView.h"
#include "app/design/Motion.h"
#include "app/design/FocusMemory.h"
#include "app/design/QX.h"
#include "app/design/QXCard.h"
#include "app/design/Tappable.h"
#include "app/design/Texts.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

namespace qx {

namespace {

constexpr QRgb kHeartOn = 0xFFFFD66B;
constexpr QRgb kHeartOff = 0xFF5C6A85;  // dim grey

QHBoxLayout* hbox(QWidget* w, QMargins m, int spacing) {
    auto* lay = new QHBoxLayout(w);
    lay->setContentsMargins(m);
    lay->setSpacing(spacing);
    return lay;
}

// An icon drawn at a fixed size.
class IconView : public QWidget {
public:
    IconView(QXIcon icon, QColor color, int px) : icon_(icon), color_(std::move(color)), px_(px) {
        setFixedSize(px, px);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        drawIcon(p, QRectF(rect()), icon_, color_, px_);
    }

private:
    QXIcon icon_;
    QColor color_;
    int px_;
};

// The small accent pill of the fastest row.
class FastestTag : public QWidget {
public:
    FastestTag() : text_(trText("tag_fastest")) {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAccessibleText(this, [this] { return text_; });
    }
    QSize sizeHint() const override {
        const QFontMetricsF fm(font());
        return {static_cast<int>(std::ceil(fm.horizontalAdvance(text_))) + 14, 18};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QX::withOpacity(QX::accent, 0.16));
        p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        p.setFont(font());
        p.setPen(QX::color(QX::accent));
        p.drawText(QRectF(rect()), Qt::AlignCenter | Qt::TextSingleLine | ownTextOrder(text_), text_);
    }
    QFont font() const { return QX::font(10.5, QFont::Bold); }

private:
    QString text_;
};

}  // namespace

QString qstr(const std::string& utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

QString trText(std::string_view key) {
    const std::string_view t = qx::tr(key);
    return QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size()));
}

// ---- OneLineText ----

OneLineText::OneLineText(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
    : QWidget(parent), text_(text), font_(font), color_(color) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleText(this, [this] { return text_; });
}

void OneLineText::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    updateGeometry();
    update();
}

void OneLineText::setAlignment(Qt::Alignment a) {
    align_ = a;
    update();
}

QSize OneLineText::sizeHint() const {
    const QFontMetricsF fm(font_);
    const QMargins m = contentsMargins();
    return {static_cast<int>(std::ceil(fm.horizontalAdvance(text_))) + 1 + m.left() + m.right(),
            static_cast<int>(std::ceil(fm.height())) + m.top() + m.bottom()};
}

QSize OneLineText::minimumSizeHint() const { return {10, sizeHint().height()}; }

void OneLineText::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(font_);
    p.setPen(color_);
    const QFontMetricsF fm(font_);
    const QRect box = contentsRect();
    p.drawText(QRectF(box), static_cast<int>(align_ | Qt::AlignVCenter) | Qt::TextSingleLine | ownTextOrder(text_),
               fm.elidedText(text_, Qt::ElideRight, box.width()));
}

// ---- TabPill ----

TabPill::TabPill(const QString& label, QWidget* parent) : QWidget(parent), label_(label) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleText(this, [this] { return label_; });
}

void TabPill::setSelected(bool selected) {
    if (selected == selected_) return;
    selected_ = selected;
    update();
    if (parentWidget()) announceSelected(parentWidget(), selected);  // the tab around it
}

QSize TabPill::sizeHint() const {
    const QFontMetricsF fm(QX::font(13, QFont::Bold));
    return {static_cast<int>(std::ceil(fm.horizontalAdvance(label_))) + 28, 34};
}

void TabPill::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (selected_) {
        p.setPen(QPen(QX::withOpacity(QX::accent, 0.55), 1));
        p.setBrush(QX::withOpacity(QX::accent, 0.16));
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::NoBrush);
    }
    p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    p.setFont(QX::font(13, selected_ ? QFont::Bold : QFont::DemiBold));
    p.setPen(QX::color(selected_ ? QX::accent : QX::muted));
    p.drawText(QRectF(rect()), Qt::AlignCenter | Qt::TextSingleLine | ownTextOrder(label_), label_);
}

// ---- RoundIcon ----

RoundIcon::RoundIcon(QXIcon icon, int side, QWidget* parent) : QWidget(parent), icon_(icon) {
    setFixedSize(side, side);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void RoundIcon::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QX::color(QX::hairline), 1));
    p.setBrush(QX::color(QX::cardFill));
    p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    drawIcon(p, QRectF(rect()), icon_, QX::color(QX::text), width() * 0.56);
}

// ---- Rows ----

TvFocusable* countryRow(const CountryGroup& c, std::function<void()> onTap) {
    auto* content = new QWidget;
    auto* lay = hbox(content, QMargins(0, 0, 0, 0), 12);
    lay->addWidget(flagView(qstr(c.countryCode), qstr(c.flag), 23), 0, Qt::AlignVCenter);
    auto* names = new QVBoxLayout;
    names->setContentsMargins(0, 0, 0, 0);
    names->setSpacing(2);
    names->addWidget(new OneLineText(qstr(c.countryName), QX::font(15, QFont::Bold), QX::color(QX::text)));
    names->addWidget(new OneLineText(qstr(trN("locations_count", static_cast<long long>(c.locations.size()))),
                                     QX::font(12.5), QX::color(QX::muted)));
    if (c.blockedHere) names->addWidget(new BlockedHereBadge);
    lay->addLayout(names, 1);
    lay->addWidget(new IconView(QXIcon::chevronRight, QX::color(QX::muted), 22), 0, Qt::AlignVCenter);
    return new TvFocusable(new QXCard(content, QMargins(14, 10, 14, 10)), std::move(onTap));
}

LocationRow::LocationRow(const Loc& loc, bool favourite, std::function<void()> onTap, std::function<void()> onHeart,
                         QWidget* parent)
    : QWidget(parent), favourite_(favourite) {
    auto* content = new QWidget;
    auto* lay = hbox(content, QMargins(0, 0, 0, 0), 12);
    lay->addWidget(flagView(qstr(loc.countryCode), qstr(loc.flag), 23), 0, Qt::AlignVCenter);
    auto* names = new QVBoxLayout;
    names->setContentsMargins(0, 0, 0, 0);
    names->setSpacing(3);
    label_ = new OneLineText(qstr(locLabel(loc)), QX::font(15, QFont::Bold), QX::color(QX::text));
    names->addWidget(label_);
    if (loc.blockedHere) names->addWidget(new BlockedHereBadge);
    lay->addLayout(names, 1);
    // Room for the heart, which sits above the row so its taps do not reach the row.
    lay->addSpacing(34);
    body_ = new TvFocusable(new QXCard(content, QMargins(14, 10, 12, 10)), std::move(onTap));
    auto* outer = hbox(this, QMargins(0, 0, 0, 0), 0);
    outer->addWidget(body_);
    heart_ = new Tappable(new IconView(favourite ? QXIcon::favorite : QXIcon::favoriteBorder,
                                       QX::color(favourite ? kHeartOn : kHeartOff), 22),
                          std::move(onHeart), this);
    heart_->setFixedSize(40, 40);
    AccessibleFacts heart;
    heart.role = QAccessible::CheckBox;
    heart.name = [] { return trText("tab_fav"); };
    heart.checked = [this]() -> std::optional<bool> { return favourite_; };
    heart.leaf = true;
    setAccessibleFacts(heart_, std::move(heart));
    heart_->layout()->setAlignment(Qt::AlignCenter);
    heart_->raise();
    // A favourite toggled makes the row anew: the keyboard stays on it.
    setFocusKey(body_, QStringLiteral("loc|") + qstr(loc.key));
    setFocusKey(heart_, QStringLiteral("heart|") + qstr(loc.key));
}

QString LocationRow::label() const { return label_->text(); }

void LocationRow::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    heart_->move(width() - heart_->width() - 6, (height() - heart_->height()) / 2);
}

// ---- Latency pill ----

LatencyPillView::LatencyPillView(LatencyPill pill, QWidget* parent) : QWidget(parent), pill_(std::move(pill)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Numbers read left to right in every language.
    setLayoutDirection(Qt::LeftToRight);
    setAccessibleText(this, [this] { return qstr(pill_.text); });
}

QSize LatencyPillView::sizeHint() const {
    const QFontMetricsF fm(QX::font(12, QFont::Bold));
    const double textW = pill_.text.empty() ? 0 : fm.horizontalAdvance(qstr(pill_.text)) + 5;
    return {static_cast<int>(std::ceil(10 + 15 + textW + 10)), 26};
}

void LatencyPillView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor c = QColor::fromRgba(pill_.color);
    p.setPen(Qt::NoPen);
    p.setBrush(QX::withOpacity(pill_.color, 0.14));
    p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    drawIcon(p, QRectF(10, (height() - 15) / 2.0, 15, 15), pill_.answered ? QXIcon::wifi : QXIcon::wifiOff, c, 15);
    if (!pill_.text.empty()) {
        p.setFont(QX::font(12, QFont::Bold));
        p.setPen(c);
        p.drawText(QRectF(30, 0, width() - 30, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | ownTextOrder(qstr(pill_.text)),
                   qstr(pill_.text));
    }
}

// ---- Measured row ----

OptimalRow::OptimalRow(const OptimalServer& row, bool fastest, QWidget* parent)
    : QWidget(parent), fastest_(fastest) {
    auto* content = new QWidget;
    auto* lay = hbox(content, QMargins(0, 0, 0, 0), 12);
    lay->addWidget(flagView(qstr(row.server.countryCode), qstr(optimalFlag(row.server)), 23), 0, Qt::AlignVCenter);
    auto* names = new QVBoxLayout;
    names->setContentsMargins(0, 0, 0, 0);
    names->setSpacing(3);
    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    top->addWidget(new OneLineText(qstr(optimalLabel(row.server)), QX::font(15, QFont::Bold), QX::color(QX::text)),
                   1);
    if (fastest_) top->addWidget(new FastestTag);
    names->addLayout(top);
    if (row.server.blockedHere) names->addWidget(new BlockedHereBadge);
    lay->addLayout(names, 1);
    pill_ = new LatencyPillView(latencyPill(row.ms));
    lay->addWidget(pill_, 0, Qt::AlignVCenter);
    auto* outer = hbox(this, QMargins(0, 0, 0, 0), 0);
    outer->addWidget(new QXCard(content, QMargins(14, 12, 12, 12)));
}

// ---- Automatic card ----

AutoCard::AutoCard(bool on, QWidget* parent) : QWidget(parent), on_(on) {
    auto* lay = hbox(this, QMargins(16, 14, 16, 14), 14);
    lay->addWidget(new IconView(QXIcon::bolt, QX::color(QX::accent), 26), 0, Qt::AlignVCenter);
    auto* names = new QVBoxLayout;
    names->setSpacing(3);
    names->addWidget(new OneLineText(trText("optimal_server"), QX::font(16, QFont::Bold), QX::color(QX::text)));
    names->addWidget(new OneLineText(trText("optimal_sub"), QX::font(12.5), QX::color(QX::muted)));
    lay->addLayout(names, 1);
    if (on_) lay->addWidget(new IconView(QXIcon::checkCircle, QX::color(QX::accent), 24), 0, Qt::AlignVCenter);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void AutoCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    if (on_) {
        p.setPen(QPen(QX::color(QX::accent), 1.5));
        p.setBrush(QX::withOpacity(QX::accent, 0.10));
        p.drawRoundedRect(box, 16, 16);
    } else {
        paintCard(p, QRectF(rect()));
    }
}

}  // namespace qx
