#include "app/features/update/ForceUpdateScreen.h"

#include "app/core/async/Clock.h"
#include "app/core/async/Combinators.h"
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

ForceUpdateScreen::ForceUpdateScreen(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
    Analytics::logScreen("force_update");
    setAttribute(Qt::WA_OpaquePaintEvent);  // the page gradient covers it
    Navigator::setBackHandler(this, [] { return true; });  // back is refused
    // The page scrolls when the window is shorter than the column; the gradient stays behind it.
    auto* scroll = new QScrollArea(this);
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
    col->addWidget(new LogoView(76, 38), 0, Qt::AlignHCenter);
    auto* icon = new QLabel;
    icon->setPixmap(iconPixmap(QXIcon::update, QX::color(QX::accent), 30, 2.0));
    icon->setFixedSize(30, 30);
    icon->setScaledContents(true);
    col->addWidget(icon, 0, Qt::AlignHCenter);
    auto* title = plainLabel(trq("upd_force_title"), QX::font(22, QFont::Bold), QX::color(QX::text), true);
    title->setAlignment(Qt::AlignCenter);
    col->addWidget(title);
    auto* msg = plainLabel(trq("upd_force_msg"), QX::font(14), QX::color(QX::muted), true);
    msg->setAlignment(Qt::AlignCenter);
    col->addWidget(msg);
    col->addSpacing(8);
    col->addWidget(new QXButton(trq("upd_btn_now"), [this] { openStore(); }));
    outer->addStretch(1);
    outer->addWidget(column, 0, Qt::AlignHCenter);
    outer->addStretch(1);
}

void ForceUpdateScreen::openStore() { openExternal(urlLauncher(), state_.storeUrl()); }

void ForceUpdateScreen::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    if (checked_) return;
    checked_ = true;
    // After the first frame, and only while the screen is still up.
    QPointer<ForceUpdateScreen> self(this);
    Clock::instance().post([self] {
        if (self && self->isVisible()) spawn(maybeShowWinUpdate(self), "update check");
    });
}

void ForceUpdateScreen::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintPageGradient(p, rect());
}

}  // namespace qx
