#include "app/features/account/PerAppScreen.h"

#include "app/core/async/Combinators.h"
#include "app/core/routing/AppList.h"
#include "app/design/QX.h"
#include "app/design/QXCard.h"
#include "app/design/QXSwitch.h"
#include "app/design/QXToast.h"
#include "app/design/Texts.h"
#include "app/features/account/AccountParts.h"
#include "app/features/account/GameModeRules.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace qx {

namespace {

constexpr QRgb kGold = 0xFFFFB300;

class GoldPill : public QLabel {
public:
    explicit GoldPill(const QString& text) {
        setTextFormat(Qt::PlainText);
        setText(text);
        setFont(QX::font(10.5, QFont::Bold));
        setContentsMargins(7, 1, 7, 1);
        setLabelColor(this, QX::color(kGold));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent* e) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QX::withOpacity(kGold, 0.16));
        p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        p.end();
        QLabel::paintEvent(e);
    }
};

}  // namespace

PerAppScreen::PerAppScreen(AccountBinding binding, QWidget* parent) : QWidget(parent), b_(std::move(binding)) {
    const RoutingPageFrame f = routingPageFrame(this, QXIcon::apps, trq("perapp_title"), trq("perapp_sub"),
                                                [this] { save(); }, [this](bool on) { setEnabled(on); });
    header_ = f.header;
    save_ = f.save;
    body_ = f.body;
    spinnerPage_ = f.spinner;
    master_ = f.master;
    QVBoxLayout* col = f.column;
    conflict_ = new NoticeBox(QXIcon::swap, kGold);
    conflict_->setTexts({}, trq("perapp_conflict"));
    col->addWidget(conflict_);
    warn_ = new NoticeBox(QXIcon::shield, kGold);
    warn_->setTexts(trq("game_warn_title"), trq("perapp_warn_body"));
    col->addWidget(warn_);
    auto* pickRow = new QHBoxLayout;
    pick_ = plainLabel(trq("perapp_pick"), QX::font(14, QFont::Bold), QX::color(QX::text));
    pickRow->addWidget(pick_, 1);
    refresh_ = new TextButton([this] { refresh(); });
    refresh_->setIcon(QXIcon::refresh);
    refresh_->setText(trq("perapp_refresh"));
    pickRow->addWidget(refresh_);
    col->addLayout(pickRow);
    empty_ = plainLabel(trq("perapp_none"), QX::font(13.5), QX::color(QX::muted), true);
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setContentsMargins(0, 24, 0, 0);
    col->addWidget(empty_);
    list_ = new QVBoxLayout;
    list_->setSpacing(8);
    col->addLayout(list_);
    col->addStretch(1);
    sync();
}

void PerAppScreen::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    if (loaded_) return;
    loaded_ = true;
    spawn(listTask(QPointer<PerAppScreen>(this), b_, true), "app list");
}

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
        const AccountInputs in = b.read ? b.read() : AccountInputs{false};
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
    rebuildList();
    sync();
}

void PerAppScreen::sync() {
    body_->setCurrentIndex(loading_ ? 0 : 1);
    save_->setActive(!loading_ && !saving_);
    const AccountInputs in = b_.read ? b_.read() : AccountInputs{false};
    master_->setOn(enabled_);
    conflict_->setVisible(in.present && in.gameMode);
    warn_->setVisible(enabled_);
    empty_->setVisible(rows_.empty());
    for (const Row& r : rows_) {
        r.check->setEnabled(enabled_);
        setViewOpacity(r.view, enabled_ ? 1.0 : 0.45);
    }
}

void PerAppScreen::rebuildList() {
    while (QLayoutItem* item = list_->takeAt(0)) {
        if (item->widget()) item->widget()->deleteLater();
        delete item;
    }
    rows_.clear();
    // Saved names that are not running stay listed while selected.
    const std::vector<std::string> saved(selected_.begin(), selected_.end());
    for (const WinAppMuc& e : gopDanhSachApp(apps_, saved)) {
        auto* content = new QWidget;
        auto* row = new QHBoxLayout(content);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(12);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* nameLine = new QHBoxLayout;
        nameLine->setSpacing(8);
        const QString name = qs(e.app.name);
        nameLine->addWidget(new ElidedText(name, QX::font(14.5, QFont::Bold), QX::color(QX::text)), 1);
        QString pill;
        if (!e.running) {
            pill = trq("perapp_not_running");
            nameLine->addWidget(new GoldPill(pill), 0, Qt::AlignVCenter);
        }
        texts->addLayout(nameLine);
        const QString path = e.app.path.empty() ? QStringLiteral("\u2014") : qs(e.app.path);
        texts->addWidget(new ElidedText(path, QX::font(11.5), QX::color(QX::muted)));
        row->addLayout(texts, 1);
        const std::string key = e.app.name;
        auto* check = new QXCheck(selected_.count(key) != 0, [this, key](bool on) { setSelected(key, on); });
        row->addWidget(check, 0, Qt::AlignVCenter);
        auto* card = new QXCard(content, QMargins(14, 10, 14, 10));
        rows_.push_back(Row{key, card, QStringList{name, pill, path}, check});
        list_->addWidget(card);
    }
}

void PerAppScreen::save() {
    if (!b_.setPerApp || saving_ || loading_) return;
    // Saved as chosen, names not running included.
    if (routingSaveCheck(enabled_, selected_) == SaveCheck::needOne) {
        showQXToast(this, trq("perapp_need_one"), QXToastType::error);
        return;
    }
    saving_ = true;
    sync();
    spawn(saveTask(QPointer<PerAppScreen>(this), b_, enabled_, selected_), "per-app save");
}

Task<void> PerAppScreen::saveTask(QPointer<PerAppScreen> self, AccountBinding b, bool on,
                                  std::set<std::string> names) {
    bool ok = true;
    try {
        co_await b.setPerApp(on, std::move(names));
    } catch (...) {
        ok = false;
    }
    if (!self) co_return;
    self->saving_ = false;
    if (ok) {
        showQXToast(self->window(), trq("perapp_saved"), QXToastType::success);
        closePage(self);
        co_return;
    }
    showQXToast(self, trq("err_conn_generic"), QXToastType::error);
    self->sync();
}

std::vector<std::string> PerAppScreen::listed() const {
    std::vector<std::string> out;
    for (const Row& r : rows_) out.push_back(r.name);
    return out;
}

QStringList PerAppScreen::rowLines(const std::string& name) const {
    for (const Row& r : rows_)
        if (r.name == name) return r.lines;
    return {};
}

QXCheck* PerAppScreen::rowCheck(const std::string& name) const {
    for (const Row& r : rows_)
        if (r.name == name) return r.check;
    return nullptr;
}

double PerAppScreen::rowOpacity(const std::string& name) const {
    for (const Row& r : rows_)
        if (r.name == name) return viewOpacity(r.view);
    return -1;
}

QString PerAppScreen::emptyText() const { return empty_->isHidden() ? QString() : empty_->text(); }

}  // namespace qx
