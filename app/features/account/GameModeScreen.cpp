#include "app/features/account/GameModeScreen.h"

#include "app/core/async/Combinators.h"
#include "app/core/i18n/Translate.h"
#include "app/design/QX.h"
#include "app/design/QXCard.h"
#include "app/design/QXField.h"
#include "app/design/QXSwitch.h"
#include "app/design/QXToast.h"
#include "app/design/Texts.h"
#include "app/features/account/AccountParts.h"
#include "app/features/account/GameModeRules.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace qx {

namespace {
constexpr QRgb kGold = 0xFFFFB300;
}

GameModeScreen::GameModeScreen(AccountBinding binding, QWidget* parent) : QWidget(parent), b_(std::move(binding)) {
    const RoutingPageFrame f = routingPageFrame(this, QXIcon::gamepad, trq("game_mode_title"), trq("game_mode_sub"),
                                                [this] { save(); }, [this](bool on) { setEnabled(on); });
    header_ = f.header;
    save_ = f.save;
    body_ = f.body;
    spinnerPage_ = f.spinner;
    master_ = f.master;
    QVBoxLayout* col = f.column;
    profileErr_ = new NoticeBox(QXIcon::error, QX::errorRed);
    profileErr_->setTexts({}, trq("game_profile_err"));
    col->addWidget(profileErr_);
    warn_ = new NoticeBox(QXIcon::shield, kGold);
    warn_->setTexts(trq("game_warn_title"), trq("game_warn_body"));
    col->addWidget(warn_);
    processWarn_ = new NoticeBox(QXIcon::chip, kGold);
    processWarn_->setTexts({}, trq("game_process_warn"));
    col->addWidget(processWarn_);
    pick_ = plainLabel(trq("game_pick"), QX::font(14, QFont::Bold), QX::color(QX::text));
    col->addWidget(pick_);
    QXField::Options so;
    so.hint = trq("game_search");
    so.icon = QXIcon::search;
    so.onChanged = [this](const QString& q) { setQuery(q); };
    search_ = new QXField(so);
    col->addWidget(search_);
    list_ = new QVBoxLayout;
    list_->setSpacing(8);
    col->addLayout(list_);
    col->addStretch(1);
    sync();
}

void GameModeScreen::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    if (loaded_) return;
    loaded_ = true;
    spawn(loadTask(QPointer<GameModeScreen>(this), b_), "game catalog");
}

Task<void> GameModeScreen::loadTask(QPointer<GameModeScreen> self, AccountBinding b) {
    GameProfiles catalog;
    try {
        if (b.loadGames) catalog = co_await b.loadGames();
        else catalog = co_await GameProfiles::load();
    } catch (...) {
        catalog = GameProfiles{};  // no catalog: no groups
    }
    if (!self) co_return;
    const AccountInputs in = b.read ? b.read() : AccountInputs{false};
    self->profiles_ = std::move(catalog);
    self->enabled_ = in.present && in.gameMode;
    self->selected_ = in.present ? in.gameIds : std::set<std::string>{};
    self->loading_ = false;
    self->rebuildList();
    self->sync();
}

void GameModeScreen::setEnabled(bool on) {
    enabled_ = on;
    rebuildList();
    sync();
}

void GameModeScreen::setSelected(const std::string& id, bool on) {
    if (on) selected_.insert(id);
    else selected_.erase(id);
    sync();
}

void GameModeScreen::setQuery(const QString& q) {
    if (q == query_) return;
    query_ = q;
    rebuildList();
}

void GameModeScreen::sync() {
    body_->setCurrentIndex(loading_ ? 0 : 1);
    save_->setActive(!loading_ && !saving_);
    const AccountInputs in = b_.read ? b_.read() : AccountInputs{false};
    master_->setOn(enabled_);
    profileErr_->setVisible(enabled_ && in.present && in.noGameRoute);
    warn_->setVisible(enabled_);
    processWarn_->setVisible(enabled_ && anyProcessGame(profiles_, selected_));
    const double opacity = enabled_ ? 1.0 : 0.45;
    for (auto& [id, row] : rows_) setViewOpacity(row, opacity);
}

void GameModeScreen::rebuildList() {
    while (QLayoutItem* item = list_->takeAt(0)) {
        if (item->widget()) item->widget()->deleteLater();
        delete item;
    }
    rows_.clear();
    headings_.clear();
    const AccountInputs in = b_.read ? b_.read() : AccountInputs{false};
    const GameGroups groups = gameGroups(profiles_, query_.toStdString());
    auto group = [&](const char* key, const std::vector<const GameProfile*>& games) {
        if (games.empty()) return;
        auto* heading = plainLabel(trq(key), QX::font(12, QFont::Bold), QX::color(QX::muted));
        heading->setContentsMargins(4, 6, 4, 0);
        headings_.push_back(heading);
        list_->addWidget(heading);
        for (const GameProfile* g : games) {
            auto* content = new QWidget;
            auto* row = new QHBoxLayout(content);
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(12);
            auto* texts = new QVBoxLayout;
            texts->setSpacing(2);
            texts->addWidget(new ElidedText(qs(g->name), QX::font(14.5, QFont::Bold), QX::color(QX::text)));
            texts->addWidget(plainLabel(qs(gameKindLine(*g)), QX::font(12), QX::color(QX::muted)));
            if (const auto line = gameRouteLine(in.present ? in.gameRoute : std::nullopt, g->id))
                texts->addWidget(plainLabel(qs(line->text), QX::font(12, QFont::DemiBold),
                                            QX::color(line->tunnel ? QX::accent : QX::muted), true));
            row->addLayout(texts, 1);
            const std::string id = g->id;
            // The check box stays usable while the master switch is off.
            row->addWidget(new QXCheck(selected_.count(id) != 0, [this, id](bool on) { setSelected(id, on); }), 0,
                           Qt::AlignVCenter);
            auto* card = new QXCard(content, QMargins(14, 10, 14, 10));
            card->setProperty("gameId", QString::fromStdString(id));
            rows_.emplace_back(id, card);
            list_->addWidget(card);
        }
    };
    group("game_group_ip", groups.byRanges);
    group("game_group_process", groups.byProcess);
    sync();
}

void GameModeScreen::save() {
    if (!b_.setGameMode || saving_ || loading_) return;
    selected_ = locLuaChon(selected_, profiles_);
    if (routingSaveCheck(enabled_, selected_) == SaveCheck::needOne) {
        showQXToast(this, trq("game_need_one"), QXToastType::error);
        return;
    }
    saving_ = true;
    sync();
    spawn(saveTask(QPointer<GameModeScreen>(this), b_, enabled_, selected_), "game mode save");
}

Task<void> GameModeScreen::saveTask(QPointer<GameModeScreen> self, AccountBinding b, bool on,
                                    std::set<std::string> ids) {
    bool ok = true;
    try {
        co_await b.setGameMode(on, std::move(ids));
    } catch (...) {
        ok = false;
    }
    if (!self) co_return;
    self->saving_ = false;
    if (ok) {
        QWidget* window = self->window();
        showQXToast(window, trq("game_saved"), QXToastType::success);
        closePage(self);
        co_return;
    }
    showQXToast(self, trq("err_conn_generic"), QXToastType::error);
    self->sync();
}

std::vector<std::string> GameModeScreen::listed() const {
    std::vector<std::string> out;
    for (const auto& [id, row] : rows_) out.push_back(id);
    return out;
}

QStringList GameModeScreen::headings() const {
    QStringList out;
    for (QLabel* h : headings_) out << h->text();
    return out;
}

QStringList GameModeScreen::rowLines(const std::string& id) const {
    QStringList out;
    for (const auto& [rid, row] : rows_) {
        if (rid != id) continue;
        for (auto* t : row->findChildren<ElidedText*>()) out << t->text();
        for (auto* l : row->findChildren<QLabel*>()) out << l->text();
    }
    return out;
}

double GameModeScreen::rowOpacity(const std::string& id) const {
    for (const auto& [rid, row] : rows_)
        if (rid == id) return viewOpacity(row);
    return -1;
}

}  // namespace qx
