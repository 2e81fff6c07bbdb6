#pragma once
// Game mode: the master switch and the games whose traffic it routes, grouped by
// how a game is recognised (server ranges or game process) and searchable. The
// choices are local until Save hands them to the state.
#include "app/features/account/RoutingPage.h"

class QLabel;

namespace qx {

class QXField;

class GameModeScreen : public RoutingPage {
    Q_OBJECT
public:
    explicit GameModeScreen(AccountBinding binding, QWidget* parent = nullptr);

    const GameProfiles& profiles() const { return profiles_; }

    void setEnabled(bool on) override;
    void setSelected(const std::string& id, bool on) override;
    void setQuery(const QString& q);

    NoticeBox* profileError() const { return profileErr_; }
    NoticeBox* processWarning() const { return processWarn_; }
    QXField* search() const { return search_; }
    // The group headings shown; listed() has the first group's ids, then the second's.
    QStringList headings() const;

private:
    static Task<void> loadTask(QPointer<GameModeScreen> self, AccountBinding b);
    void load() override;
    void pruneChoices() override;
    void syncPage(const AccountInputs& in) override;
    void rebuildList();

    GameProfiles profiles_;
    QString query_;

    NoticeBox* profileErr_;
    NoticeBox* processWarn_;
    QXField* search_;
    std::vector<QLabel*> headings_;
};

}  // namespace qx
