#include "app/features/account/GameModeScreen.h"

#include "base/async/Combinators.h"
#include "app/core/i18n/Translate.h"
#include "app/design/QX.h"
#include "app/design/QXField.h"
#include "app/design/Texts.h"
#include "app/features/account/AccountParts.h"
#include "app/features/account/GameModeRules.h"

#include <QLabel>
#include <QVBoxLayout>

namespace qx {

GameModeScreen::GameModeScreen(AccountBinding binding, QWidget* parent)
    : RoutingPage(std::move(binding), &AccountBinding::setGameMode, QXIcon::gamepad,
                  {"game_mode_title", "game_mode_sub", "game_need_one", "game_saved", "game mode save"}, parent) {
    QVBoxLayout* col = column();
    profileErr_ = new NoticeBox(QXIcon::error, QX::errorRed);
    profileErr_->setTexts({}, trq("game_profile_err"));
    col->addWidget(profileErr_);
    addWarning("game_warn_body");
    processWarn_ = new NoticeBox(QXIcon::chip, kGold);
    processWarn_->setTexts({}, trq("game_process_warn"));
    col->addWidget(processWarn_);
    col->addWidget(pickCaption("game_pick"));
    QXField::Options so;
    so.hint = trq("game_search");
    so.icon = QXIcon::search;
    so.onChanged = [this](const QString& q) { setQuery(q); };
    search_ = new QXField(so);
    col->addWidget(search_);
    addList();
    sync();
}

void GameModeScreen::load() { spawn(loadTask(QPointer<GameModeScreen>(this), b_), "game catalog"); }

Task<void> GameModeScreen::loadTask(QPointer<GameModeScreen> self, AccountBinding b) {
    GameProfiles catalog;
    try {
        if (b.loadGames) catalog = co_await b.loadGames();
        else catalog = co_await GameProfiles::load();
    } catch (...) {
        catalog = GameProfiles{};  // no catalog: no groups
    }
    if (!self) co_return;
    const AccountInputs in = readInputs(b);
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
    // The check box stays usable while the master switch is off.
    if (on) selected_.insert(id);
    else selected_.erase(id);
    sync();
}

void GameModeScreen::setQuery(const QString& q) {
    if (q == query_) return;
    query_ = q;
    rebuildList();
}

void GameModeScreen::pruneChoices() { selected_ = locLuaChon(selected_, profiles_); }

void GameModeScreen::syncPage(const AccountInputs& in) {
    profileErr_->setVisible(enabled_ && in.present && in.noGameRoute);
    processWarn_->setVisible(enabled_ && anyProcessGame(profiles_, selected_));
}

void GameModeScreen::rebuildList() {
    clearList();
    headings_.clear();
    const AccountInputs in = readInputs(b_);
    const GameGroups groups = gameGroups(profiles_, query_.toStdString());
    auto group = [&](const char* key, const std::vector<const GameProfile*>& games) {
        if (games.empty()) return;
        auto* heading = plainLabel(trq(key), QX::font(12, QFont::Bold), QX::color(QX::muted));
        heading->setContentsMargins(4, 6, 4, 0);
        headings_.push_back(heading);
        list()->addWidget(heading);
        for (const GameProfile* g : games) {
            auto* texts = new QVBoxLayout;
            QStringList lines{qs(g->name), qs(gameKindLine(*g))};
            texts->addWidget(new ElidedText(lines[0], QX::font(14.5, QFont::Bold), QX::color(QX::text)));
            texts->addWidget(plainLabel(lines[1], QX::font(12), QX::color(QX::muted)));
            if (const auto line = gameRouteLine(in.present ? in.gameRoute : std::nullopt, g->id)) {
                lines << qs(line->text);
                texts->addWidget(plainLabel(lines.back(), QX::font(12, QFont::DemiBold),
                                            QX::color(line->tunnel ? QX::accent : QX::muted), true));
            }
            QWidget* card = addRow(g->id, texts, lines);
            card->setProperty("gameId", QString::fromStdString(g->id));
        }
    };
    group("game_group_ip", groups.byRanges);
    group("game_group_process", groups.byProcess);
    sync();
}

QStringList GameModeScreen::headings() const {
    QStringList out;
    for (QLabel* h : headings_) out << h->text();
    return out;
}

}  // namespace qx
