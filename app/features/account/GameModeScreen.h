#pragma once
// Game mode: the master switch and the games whose traffic it routes, grouped by
// how a game is recognised (server ranges or game process) and searchable. The
// choices are local until Save hands them to the state.
#include "app/features/account/AccountBinding.h"

#include <QPointer>
#include <QWidget>

#include <set>

class QLabel;
class QStackedLayout;
class QVBoxLayout;

namespace qx {

class MasterCard;
class NoticeBox;
class PageHeader;
class QXField;
class TextButton;

class GameModeScreen : public QWidget {
    Q_OBJECT
public:
    explicit GameModeScreen(AccountBinding binding, QWidget* parent = nullptr);

    bool loading() const { return loading_; }
    bool saving() const { return saving_; }
    bool enabled() const { return enabled_; }
    const std::set<std::string>& selected() const { return selected_; }
    const GameProfiles& profiles() const { return profiles_; }

    void setEnabled(bool on);
    void setSelected(const std::string& id, bool on);
    void setQuery(const QString& q);
    // _GameModeScreenState::_save.
    void save();

    TextButton* saveButton() const { return save_; }
    MasterCard* masterCard() const { return master_; }
    NoticeBox* profileError() const { return profileErr_; }
    NoticeBox* warning() const { return warn_; }
    NoticeBox* processWarning() const { return processWarn_; }
    QXField* search() const { return search_; }
    // The listed game ids, in order (first group, then the second), and the group headings shown.
    std::vector<std::string> listed() const;
    QStringList headings() const;
    QStringList rowLines(const std::string& id) const;
    double rowOpacity(const std::string& id) const;

protected:
    void showEvent(QShowEvent*) override;

private:
    static Task<void> loadTask(QPointer<GameModeScreen> self, AccountBinding b);
    static Task<void> saveTask(QPointer<GameModeScreen> self, AccountBinding b, bool on, std::set<std::string> ids);
    void sync();
    void rebuildList();

    AccountBinding b_;
    GameProfiles profiles_;
    bool enabled_ = false;
    std::set<std::string> selected_;
    bool loading_ = true;
    bool loaded_ = false;
    bool saving_ = false;
    QString query_;

    PageHeader* header_;
    TextButton* save_;
    QStackedLayout* body_;
    QWidget* spinnerPage_;
    MasterCard* master_;
    NoticeBox* profileErr_;
    NoticeBox* warn_;
    NoticeBox* processWarn_;
    QLabel* pick_;
    QXField* search_;
    QVBoxLayout* list_;
    std::vector<std::pair<std::string, QWidget*>> rows_;
    std::vector<QLabel*> headings_;
};

}  // namespace qx
