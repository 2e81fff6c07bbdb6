#include "app/features/account/PerAppScreen.h"

#include "base/async/Combinators.h"
#include "app/core/routing/AppList.h"
#include "app/design/FocusMemory.h"
#include "app/design/QX.h"
#include "app/design/QXSwitch.h"
#include "app/design/Texts.h"
#include "app/features/account/AccountParts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace qx {

PerAppScreen::PerAppScreen(AccountBinding binding, QWidget* parent)
    : RoutingPage(std::move(binding), &AccountBinding::setPerApp, QXIcon::apps,
                  {"perapp_title", "perapp_sub", "perapp_need_one", "perapp_saved", "per-app save"}, parent) {
    QVBoxLayout* col = column();
    conflict_ = new NoticeBox(QXIcon::swap, kGold);
    conflict_->setTexts({}, trq("perapp_conflict"));
    col->addWidget(conflict_);
    addWarning("perapp_warn_body");
    auto* pickRow = new QHBoxLayout;
    pickRow->addWidget(pickCaption("perapp_pick"), 1);
    refresh_ = new TextButton([this] { refresh(); });
    refresh_->setIcon(QXIcon::refresh);
    refresh_->setText(trq("perapp_refresh"));
    pickRow->addWidget(refresh_);
    col->addLayout(pickRow);
    empty_ = plainLabel(trq("perapp_none"), QX::font(13.5), QX::color(QX::muted), true);
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setContentsMargins(0, 24, 0, 0);
    col->addWidget(empty_);
    addList();
    sync();
}

void PerAppScreen::load() { spawn(listTask(QPointer<PerAppScreen>(this), b_, true), "app list"); }

void PerAppScreen::refresh() {
    loading_ = true;
    sync();
    spawn(listTask(QPointer<PerAppScreen>(this), b_, false), "app list");
}

Task<void> PerAppScreen::listTask(QPointer<PerAppScreen> self, AccountBinding b, bool first) {
    std::vector<WinApp> apps;
    try {
        if (b.listApps) apps = co_await b.listApps();
    } catch (...) {
        apps.clear();  // an empty list: only the saved names show
    }
    if (!self) co_return;
    self->apps_ = std::move(apps);
    if (first) {
        const AccountInputs in = readInputs(b);
        self->enabled_ = in.present && in.perApp;
        self->selected_ = in.present ? in.perAppExes : std::set<std::string>{};
    }
    self->loading_ = false;
    self->rebuildList();
    self->sync();
}

void PerAppScreen::setEnabled(bool on) {
    enabled_ = on;
    sync();
}

void PerAppScreen::setSelected(const std::string& name, bool on) {
    if (!enabled_) return;
    if (on) selected_.insert(name);
    else selected_.erase(name);
    // A name unticked while not running leaves the list; the keyboard goes to the row that took its place.
    keepFocusAcross(this, [this] {
        rebuildList();
        sync();
    });
}

void PerAppScreen::syncPage(const AccountInputs& in) {
    conflict_->setVisible(in.present && in.gameMode);
    empty_->setVisible(rows().empty());
    for (const Row& r : rows()) r.check->setEnabled(enabled_);
}

void PerAppScreen::rebuildList() {
    clearList();
    // Saved names that are not running stay listed while selected.
    const std::vector<std::string> saved(selected_.begin(), selected_.end());
    for (const WinAppMuc& e : gopDanhSachApp(apps_, saved)) {
        auto* texts = new QVBoxLayout;
        auto* nameLine = new QHBoxLayout;
        nameLine->setSpacing(8);
        const QString name = qs(e.app.name);
        nameLine->addWidget(new ElidedText(name, QX::font(14.5, QFont::Bold), QX::color(QX::text)), 1);
        QString pill;
        if (!e.running) {
            pill = trq("perapp_not_running");
            nameLine->addWidget(new TintPill(pill, kGold, QMargins(7, 1, 7, 1)), 0, Qt::AlignVCenter);
        }
        texts->addLayout(nameLine);
        const QString path = e.app.path.empty() ? QStringLiteral("\u2014") : qs(e.app.path);
        texts->addWidget(new ElidedText(path, QX::font(11.5), QX::color(QX::muted)));
        addRow(e.app.name, texts, QStringList{name, pill, path});
    }
}

QString PerAppScreen::emptyText() const { return empty_->isHidden() ? QString() : empty_->text(); }

}  // namespace qx
