#include "app/features/update/ForceUpdateScreen.h"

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

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace qx {

ForceUpdateScreen::ForceUpdateScreen(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
    Analytics::logScreen("force_update");
    Navigator::setBackHandler(this, [] { return true; });  // back is refused
    auto* outer = new QVBoxLayout(this);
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

void ForceUpdateScreen::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintPageGradient(p, rect());
}

}  // namespace qx
