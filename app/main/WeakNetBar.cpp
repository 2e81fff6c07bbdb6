/*
 * Lays out an icon, the message and the retry button in one row and paints the bar behind them.
 * The message wraps, so the bar's height depends on its width: heightForWidth works out the room
 * left for the text and asks Message how tall it becomes. Message looks its text up at each layout
 * and paint and stores no copy, while the button's label keeps its text until the next
 * setRetrying. That call switches the label, its colour and the tap handler together.
 */
#include "app/main/WeakNetBar.h"

#include "app/core/i18n/Languages.h"
#include "app/core/tv/TvFocusable.h"
#include "app/design/Accessible.h"
#include "app/design/Icons.h"
#include "app/design/QX.h"
#include "app/design/TextBlock.h"
#include "app/design/Texts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace qx {

namespace {
constexpr int kPadX = 14, kPadY = 9, kIcon = 18;
QFont messageFont() { return QX::font(13, QFont::Medium); }
}  // namespace

// The message in at most two lines, the last one cut with an ellipsis.
class WeakNetBar::Message : public QWidget {
public:
    explicit Message(QWidget* parent) : QWidget(parent) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    QString text() const { return trq("net_weak"); }
    // A width of zero or less is raised to 1 before the text is laid out.
    TextBlock block(int width) const { return layoutText(text(), messageFont(), std::max(1, width), 1.25, 2); }
    QSize sizeHint() const override {
        return {200, static_cast<int>(std::ceil(block(200).height()))};
    }
    bool hasHeightForWidth() const override { return true; }
    // Rounded up so that a fractional height does not cut the last pixel row: 39.2 becomes 40.
    int heightForWidth(int w) const override { return static_cast<int>(std::ceil(block(w).height())); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setPen(QX::color(QX::text));
        const TextBlock b = block(width());
        // Centres the text vertically: a 20 pixel block in a 40 pixel widget starts at 10.
        const double top = (height() - b.height()) / 2;
        const Qt::Alignment align = layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft;
        paintText(p, b, messageFont(), QPointF(0, top), width(), align);
    }
};

WeakNetBar::WeakNetBar(std::function<void()> onRetry, QWidget* parent)
    : QWidget(parent), onRetry_(std::move(onRetry)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    setAttribute(Qt::WA_OpaquePaintEvent);  // its surface covers it
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kPadX, kPadY, kPadX - 4, kPadY);
    row->setSpacing(10);
    auto* icon = new QLabel;
    icon->setPixmap(iconPixmap(QXIcon::wifiOff, QX::color(QX::warning), kIcon, devicePixelRatioF()));
    icon->setFixedSize(kIcon, kIcon);
    row->addWidget(icon, 0, Qt::AlignVCenter);
    message_ = new Message(this);
    setAccessibleText(message_, [m = message_] { return m->text(); });
    row->addWidget(message_, 1);
    buttonLabel_ = plainLabel(trq("net_retry"), QX::font(13, QFont::Bold), QX::color(QX::accent));
    buttonLabel_->setContentsMargins(10, 6, 10, 6);
    button_ = new TvFocusable(buttonLabel_, [this] {
        // Checked at the time of the tap, so a tap during a retry or with an empty onRetry_ does
        // nothing.
        if (!retrying_ && onRetry_) onRetry_();
    });
    row->addWidget(button_, 0, Qt::AlignVCenter);
}

QString WeakNetBar::buttonText() const { return buttonLabel_->text(); }

QString WeakNetBar::messageText() const { return message_->text(); }

void WeakNetBar::setRetrying(bool retrying) {
    retrying_ = retrying;
    if (lang_ != gLang()) {
        lang_ = std::string(gLang());
        // The translated text may wrap to another height, so the layout has to ask again; the
        // repaint then picks up the new words by itself.
        message_->updateGeometry();
        message_->update();
    }
    buttonLabel_->setText(retrying ? trq("processing") : trq("net_retry"));
    setLabelColor(buttonLabel_, QX::color(retrying ? QX::muted : QX::accent));
    // The handler is taken away during a retry and put back afterwards; its own check of retrying_
    // stays as a second guard.
    button_->setOnTap(retrying ? std::function<void()>{} : [this] {
        if (!retrying_ && onRetry_) onRetry_();
    });
}

QSize WeakNetBar::sizeHint() const { return {360, heightForWidth(360)}; }

int WeakNetBar::heightForWidth(int w) const {
    // Takes off the side padding, the icon, the two gaps of 10 beside the message, the button and
    // a further 20. For w = 360 and a button 80 wide: 360 - 28 - 18 - 20 - 80 - 20 = 194.
    const int textW = w - 2 * kPadX - kIcon - 20 - buttonLabel_->sizeHint().width() - 20;
    // The bar is at least 44 high: a 20 pixel message gives 20 + 18 = 38, so 44, and a 40 pixel
    // one gives 58.
    return std::max(44, message_->heightForWidth(std::max(40, textW)) + 2 * kPadY);
}

void WeakNetBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Qt does not clear the background of an opaque-paint widget, so this fill must cover the
    // whole rectangle before the translucent tint goes over it.
    p.fillRect(rect(), QX::color(QX::surface));
    p.fillRect(rect(), QX::withOpacity(QX::warning, 0.10));
    p.fillRect(QRectF(0, height() - 1, width(), 1), QX::color(QX::hairline));
}

}  // namespace qx
