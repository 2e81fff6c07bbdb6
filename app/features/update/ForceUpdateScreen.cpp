#include "app/features/update/ForceUpdateScreen.h"

#include "base/async/Clock.h"
#include "base/async/Combinators.h"
#include "app/core/state/AppState.h"
#include "app/core/telemetry/Analytics.h"
#include "app/design/ExternalLink.h"
#include "app/design/Icons.h"
#include "app/design/Logo.h"
#include "app/design/Navigator.h"
#include "app/design/PageBackground.h"
#include "app/design/QX.h"
#include "app/design/QXButton.h"
#include "app/design/Texts.h"
#include "app/features/update/UpdateDialog.h"

#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace qx {

namespace {

// The logo asset in a circle tinted with the accent.
class LogoCircle final : public QWidget {
public:
    LogoCircle() {
        setFixedSize(ForceUpdateScreen::kCircle, ForceUpdateScreen::kCircle);
        setAttribute(Qt::WA_TranslucentBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
        p.setPen(QPen(QX::withOpacity(QX::accent, 0.35), 1.2));
        p.setBrush(QX::withOpacity(QX::accent, 0.14));
        p.drawEllipse(box);
        const double l = ForceUpdateScreen::kLogo;
        paintLogo(p, QRectF((width() - l) / 2, (height() - l) / 2, l, l));
    }
};

}  // namespace

ForceUpdateBinding forceUpdateBinding(AppState& state, UrlLauncher* launcher) {
    AppState* s = &state;
    ForceUpdateBinding b;
    b.storeUrl = [s] { return s->storeUrl(); };
    b.openUrl = [launcher](std::string url) { openExternal(launcher, std::move(url)); };
    b.checkUpdate = [](QWidget* context) { spawn(maybeShowWinUpdate(context), "update check"); };
    b.clock = &s->clock();
    return b;
}

ForceUpdateScreen::ForceUpdateScreen(ForceUpdateBinding binding, QWidget* parent)
    : QWidget(parent), b_(std::move(binding)) {
    Analytics::logScreen("force_update");
    setAttribute(Qt::WA_OpaquePaintEvent);  // the page gradient covers it
    Navigator::setBackHandler(this, [] { return true; });  // back is refused
    // The page scrolls when the window is shorter than the column; the gradient stays behind it.
    auto* scroll = new QScrollArea(this);
    scroll->setFocusPolicy(Qt::NoFocus);  // not a stop itself: Tab reaches its controls and scrolls them into view
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroll->viewport()->setAutoFillBackground(false);
    auto* page = new QWidget;
    page->setAutoFillBackground(false);
    scroll->setWidget(page);
    auto* fill = new QVBoxLayout(this);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(scroll);
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(28, 28, 28, 28);
    auto* column = new QWidget;
    column->setMaximumWidth(400);
    auto* col = new QVBoxLayout(column);
    col->setSpacing(14);
    circle_ = new LogoCircle;
    col->addWidget(circle_, 0, Qt::AlignHCenter);
    auto* icon = new QLabel;
    icon->setPixmap(iconPixmap(QXIcon::update, QX::color(QX::accent), 30, 2.0));
    icon->setFixedSize(30, 30);
    icon->setScaledContents(true);
    col->addWidget(icon, 0, Qt::AlignHCenter);
    title_ = plainLabel(trq("upd_force_title"), QX::font(22, QFont::Bold), QX::color(QX::text), true);
    title_->setAlignment(Qt::AlignCenter);
    col->addWidget(title_);
    message_ = plainLabel(trq("upd_force_msg"), QX::font(14), QX::color(QX::muted), true);
    message_->setAlignment(Qt::AlignCenter);
    col->addWidget(message_);
    col->addSpacing(8);
    button_ = new QXButton(trq("upd_btn_now"), [this] { openStore(); });
    col->addWidget(button_);
    outer->addStretch(1);
    outer->addWidget(column, 0, Qt::AlignHCenter);
    outer->addStretch(1);
}

void ForceUpdateScreen::openStore() {
    const std::string url = b_.storeUrl ? b_.storeUrl() : std::string();
    if (!url.empty() && b_.openUrl) b_.openUrl(url);
}

void ForceUpdateScreen::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    if (checked_) return;
    checked_ = true;
    // After the first frame, and only while the screen is still up.
    QPointer<ForceUpdateScreen> self(this);
    Clock& clock = b_.clock ? *b_.clock : Clock::instance();
    clock.post([self] {
        if (self && self->isVisible() && self->b_.checkUpdate) self->b_.checkUpdate(self);
    });
}

void ForceUpdateScreen::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintPageGradient(p, rect());
}

}  // namespace qx
