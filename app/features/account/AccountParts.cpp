#include "app/features/account/AccountParts.h"

#include "app/design/Accessible.h"
#include "app/design/Navigator.h"
#include "app/design/QX.h"
#include "app/design/QXCard.h"
#include "app/design/QXSwitch.h"
#include "app/design/Spinner.h"
#include "app/design/Tappable.h"
#include "app/design/Texts.h"

#include <QCoreApplication>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace qx {

// ---- IconView ----

IconView::IconView(QXIcon icon, QColor color, double px, QWidget* parent)
    : QWidget(parent), icon_(icon), color_(color), px_(px) {
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void IconView::setIcon(QXIcon icon) {
    icon_ = icon;
    update();
}

void IconView::setColor(QColor color) {
    color_ = color;
    update();
}

void IconView::setFollowsDirection(bool on) {
    follows_ = on;
    update();
}

QSize IconView::sizeHint() const {
    const int side = static_cast<int>(std::ceil(px_));
    return {side, side};
}

void IconView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    QXIcon shown = icon_;
    if (follows_ && layoutDirection() == Qt::RightToLeft) {
        if (icon_ == QXIcon::chevronRight) shown = QXIcon::chevronLeft;
        else if (icon_ == QXIcon::chevronLeft) shown = QXIcon::chevronRight;
        else if (icon_ == QXIcon::arrowBack) shown = QXIcon::arrowForward;
    }
    drawIcon(p, QRectF(rect()), shown, color_, px_);
}

// ---- SettingsRow ----

SettingsRow::SettingsRow(QXIcon icon, std::function<void()> onTap, QWidget* trailing, QWidget* parent)
    : QWidget(parent), trailing_(trailing) {
    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(new IconView(icon, QX::color(QX::accent), 22), 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    label_ = new ElidedText({}, QX::font(14.5, QFont::DemiBold), QX::color(QX::text));
    texts->addWidget(label_);
    subtitle_ = plainLabel({}, QX::font(12), QX::color(QX::muted), true);
    subtitle_->hide();
    texts->addWidget(subtitle_);
    row->addLayout(texts, 1);
    // Owned by the row even when a trailing widget takes its place in the layout.
    trailingText_ = plainLabel({}, QX::font(13), QX::color(QX::muted), false, content);
    trailingText_->hide();
    if (trailing_) row->addWidget(trailing_, 0, Qt::AlignVCenter);
    else row->addWidget(trailingText_, 0, Qt::AlignVCenter);
    auto* chevron = new IconView(QXIcon::chevronRight, QX::color(QX::muted), 20);
    chevron->setFollowsDirection(true);
    chevron_ = chevron;
    row->addWidget(chevron, 0, Qt::AlignVCenter);

    // The whole card is the tap area: the focus ring runs round the card, clear of its content.
    area_ = new Tappable(new QXCard(content, QMargins(14, 12, 14, 12)), std::move(onTap));
    area_->setFocusRadius(QXCard::kRadius);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(area_);
}

void SettingsRow::setLabel(const QString& text) { label_->setText(text); }
void SettingsRow::setChevronShown(bool shown) { chevron_->setVisible(shown); }
bool SettingsRow::chevronShown() const { return !chevron_->isHidden(); }
QString SettingsRow::label() const { return label_->text(); }

void SettingsRow::setSubtitle(const QString& text, QColor color, bool semiBold) {
    subtitle_->setText(text);
    subtitle_->setFont(QX::font(12, semiBold ? QFont::DemiBold : QFont::Normal));
    setLabelColor(subtitle_, color);
    subtitle_->setVisible(!text.isEmpty());
}
QString SettingsRow::subtitle() const { return subtitle_->isHidden() ? QString() : subtitle_->text(); }

void SettingsRow::setTrailingText(const QString& text) {
    trailingText_->setText(text);
    trailingText_->setVisible(!trailing_ && !text.isEmpty());
}
QString SettingsRow::trailingText() const { return trailingText_->text(); }

void SettingsRow::tap() {
    // The same path as a click: the area's gesture gives the haptic and calls the action.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(1, 1), area_->mapToGlobal(QPointF(1, 1)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(1, 1), area_->mapToGlobal(QPointF(1, 1)),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(area_, &press);
    QCoreApplication::sendEvent(area_, &release);
}

// ---- Captions ----

QLabel* sectionCaption() {
    QFont f = QX::font(11.5, QFont::Bold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    auto* l = plainLabel({}, f, QX::color(QX::muted));
    l->setContentsMargins(4, 10, 4, 2);
    return l;
}

void setSectionText(QLabel* caption, const QString& title) { caption->setText(title.toUpper()); }

// ---- PageHeader ----

PageHeader::PageHeader(std::function<void()> onBack, QWidget* parent) : QWidget(parent) {
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(4, 8, 12, 8);
    row_->setSpacing(6);
    auto* chevron = new IconView(QXIcon::chevronLeft, QX::color(QX::text), 26);
    chevron->setFollowsDirection(true);
    back_ = new Tappable(chevron, std::move(onBack));
    back_->setFixedSize(40, 40);
    setAccessibleNameKey(back_, "a11y_back");
    row_->addWidget(back_, 0, Qt::AlignVCenter);
    title_ = new ElidedText({}, QX::font(19, QFont::Bold), QX::color(QX::text));
    row_->addWidget(title_, 1, Qt::AlignVCenter);
}

void PageHeader::setTitle(const QString& text) { title_->setText(text); }
QString PageHeader::title() const { return title_->text(); }
void PageHeader::addTrailing(QWidget* w) { row_->addWidget(w, 0, Qt::AlignVCenter); }

// ---- NoticeBox ----

NoticeBox::NoticeBox(QXIcon icon, QRgb color, QWidget* parent) : QWidget(parent), color_(color) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(10);
    row->addWidget(new IconView(icon, QX::color(color), 20), 0, Qt::AlignTop);
    auto* col = new QVBoxLayout;
    col->setSpacing(3);
    title_ = plainLabel({}, QX::font(13, QFont::Bold), QX::color(color), true);
    text_ = plainLabel({}, QX::font(12.5), QX::withOpacity(color, 0.92), true);
    col->addWidget(title_);
    col->addWidget(text_);
    row->addLayout(col, 1);
}

void NoticeBox::setTexts(const QString& title, const QString& text) {
    title_->setText(title);
    title_->setVisible(!title.isEmpty());
    text_->setText(text);
}
QString NoticeBox::text() const { return text_->text(); }

void NoticeBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QX::withOpacity(color_, 0.35), 1));
    p.setBrush(QX::withOpacity(color_, 0.08));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

// ---- TintPill ----

TintPill::TintPill(const QString& text, QRgb color, QMargins padding, QWidget* parent)
    : QLabel(parent), color_(color) {
    setTextFormat(Qt::PlainText);
    setText(text);
    setFont(QX::font(10.5, QFont::Bold));
    setContentsMargins(padding);
    setLabelColor(this, QX::color(color));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void TintPill::paintEvent(QPaintEvent* e) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QX::withOpacity(color_, 0.16));
    p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    p.end();
    QLabel::paintEvent(e);
}

// ---- MasterCard ----

class MasterCard::Badge : public QWidget {
public:
    Badge(QXIcon icon) : icon_(icon) { setFixedSize(40, 40); }
    void setOn(bool on) {
        on_ = on;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        if (on_) {
            QLinearGradient g(0, 0, width(), height());
            g.setColorAt(0, QColor(0xFF, 0xD6, 0x6B));
            g.setColorAt(1, QColor(0xFF, 0xA0, 0x3A));
            p.setBrush(g);
        } else {
            p.setBrush(QColor(255, 255, 255, 18));
        }
        p.drawRoundedRect(QRectF(rect()), 11, 11);
        drawIcon(p, QRectF(rect()), icon_, on_ ? QX::color(QX::onAccent) : QX::color(QX::muted), 22);
    }

private:
    QXIcon icon_;
    bool on_ = false;
};

MasterCard::MasterCard(QXIcon icon, std::function<void(bool)> onToggle, QWidget* parent) : QWidget(parent) {
    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    badge_ = new Badge(icon);
    row->addWidget(badge_, 0, Qt::AlignVCenter);
    auto* col = new QVBoxLayout;
    col->setSpacing(3);
    title_ = plainLabel({}, QX::font(15.5, QFont::Bold), QX::color(QX::text), true);
    subtitle_ = plainLabel({}, QX::font(12.5), QX::color(QX::muted), true);
    col->addWidget(title_);
    col->addWidget(subtitle_);
    row->addLayout(col, 1);
    switch_ = new QXSwitch(false, std::move(onToggle));
    // No row around it takes the keys: the switch itself is the card's stop for Tab.
    switch_->setFocusPolicy(Qt::StrongFocus);
    AccessibleFacts facts;
    facts.name = [this] { return title_->text(); };
    facts.description = [this] { return subtitle_->text(); };
    setAccessibleFacts(switch_, std::move(facts));
    row->addWidget(switch_, 0, Qt::AlignVCenter);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(new QXCard(content, QMargins(14, 14, 14, 14)));
}

void MasterCard::setTexts(const QString& title, const QString& subtitle) {
    title_->setText(title);
    subtitle_->setText(subtitle);
}

void MasterCard::setOn(bool on) {
    switch_->setChecked(on);
    badge_->setOn(on);
}

// ---- TextButton ----

TextButton::TextButton(std::function<void()> onTap, QWidget* parent) : QWidget(parent), onTap_(std::move(onTap)) {
    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(8, 6, 8, 6);
    row->setSpacing(4);
    label_ = plainLabel({}, QX::font(14.5, QFont::Bold), QX::color(QX::accent));
    row->addWidget(label_);
    area_ = new Tappable(content, [this] {
        if (active_ && onTap_) onTap_();
    });
    // While inactive a tap does nothing: read it as unavailable, not as a button that fails.
    AccessibleFacts facts;
    facts.role = QAccessible::Button;
    facts.available = [this] { return active_; };
    setAccessibleFacts(area_, std::move(facts));
    auto* lay = new QHBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(area_);
}

void TextButton::setText(const QString& text) { label_->setText(text); }
QString TextButton::text() const { return label_->text(); }

void TextButton::setIcon(QXIcon icon) {
    if (!icon_) {
        icon_ = new IconView(icon, QX::color(QX::accent), 18);
        static_cast<QHBoxLayout*>(label_->parentWidget()->layout())->insertWidget(0, icon_, 0, Qt::AlignVCenter);
    } else {
        icon_->setIcon(icon);
    }
}

void TextButton::setNameKey(std::string key) { setAccessibleNameKey(area_, std::move(key)); }

void TextButton::setActive(bool on) {
    active_ = on;
    const QColor c = on ? QX::color(QX::accent) : QX::withOpacity(QX::accent, 0.38);
    setLabelColor(label_, c);
    if (icon_) icon_->setColor(c);
    area_->setCursor(on ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void TextButton::tap() {
    if (active_ && onTap_) onTap_();
}

// ---- Helpers ----

QWidget* spinnerPage() {
    auto* page = new QWidget;
    auto* col = new QVBoxLayout(page);
    col->addStretch(1);
    col->addWidget(new Spinner(32, QX::color(QX::accent)), 0, Qt::AlignHCenter);
    col->addStretch(2);
    return page;
}

void setViewOpacity(QWidget* w, double opacity) {
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(w->graphicsEffect());
    if (opacity >= 1.0) {
        if (effect) w->setGraphicsEffect(nullptr);
        return;
    }
    if (!effect) {
        effect = new QGraphicsOpacityEffect(w);
        w->setGraphicsEffect(effect);
    }
    effect->setOpacity(opacity);
}

double viewOpacity(const QWidget* w) {
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(w->graphicsEffect());
    return effect ? effect->opacity() : 1.0;
}

void closePage(QWidget* page) {
    if (Navigator* nav = Navigator::of(page)) nav->remove(page);
}

QVBoxLayout* scrollColumn(QVBoxLayout* into, QMargins margins, int spacing) {
    auto* scroll = new QScrollArea;
    scroll->setFocusPolicy(Qt::NoFocus);  // not a stop itself: Tab reaches its controls and scrolls them into view
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget;
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(margins);
    col->setSpacing(spacing);
    scroll->setWidget(content);
    content->setAutoFillBackground(false);
    into->addWidget(scroll, 1);
    return col;
}

}  // namespace qx
