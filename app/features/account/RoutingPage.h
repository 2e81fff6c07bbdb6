#pragma once
// What the game-mode and per-app pages have in common: the frame (header with
// Save, a spinner or the list, the master card), the switch and the chosen ids,
// the first load when shown, the gold warning, the row cards with their check
// boxes, and the save: on with nothing chosen is refused, otherwise the state
// gets the choices and the page closes. Each page adds its notices and rows.
#include "app/design/Icons.h"
#include "app/features/account/AccountBinding.h"

#include <QColor>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <set>
#include <string>
#include <vector>

class QLabel;
class QStackedLayout;
class QVBoxLayout;

namespace qx {

class MasterCard;
class NoticeBox;
class QXCheck;
class TextButton;

class RoutingPage : public QWidget {
    Q_OBJECT
public:
    // The pages' notices and pills.
    static constexpr QRgb kGold = 0xFFFFB300;

    bool loading() const { return loading_; }
    bool saving() const { return saving_; }
    bool enabled() const { return enabled_; }
    const std::set<std::string>& selected() const { return selected_; }

    // The master switch and a row's check box; each page has its own rules.
    virtual void setEnabled(bool on) = 0;
    virtual void setSelected(const std::string& id, bool on) = 0;
    // _GameModeScreenState::_save, _PerAppScreenState::_save.
    void save();

    TextButton* saveButton() const { return save_; }
    MasterCard* masterCard() const { return master_; }
    NoticeBox* warning() const { return warn_; }
    // The listed ids in order; a row's lines as its page gave them; its check box.
    std::vector<std::string> listed() const;
    QStringList rowLines(const std::string& id) const;
    QXCheck* rowCheck(const std::string& id) const;
    double rowOpacity(const std::string& id) const;

protected:
    // The binding's call that saves the switch and the ids.
    using StoreCall = std::function<Task<void>(bool on, std::set<std::string> ids)>;
    using Store = StoreCall AccountBinding::*;
    struct Texts {
        const char* title;     // header and master card
        const char* subtitle;  // master card
        const char* needOne;   // toast: on with nothing chosen
        const char* saved;     // toast once saved
        const char* saveWork;  // the save task's name
    };
    RoutingPage(AccountBinding binding, Store store, QXIcon icon, const Texts& texts, QWidget* parent);

    static AccountInputs readInputs(const AccountBinding& b);
    // Below the master card; the page adds its notices, then addList().
    QVBoxLayout* column() const { return column_; }
    // The gold notice shown while the switch is on.
    void addWarning(const char* bodyKey);
    static QLabel* pickCaption(const char* key);
    // The list of rows and the column's final stretch.
    void addList();
    QVBoxLayout* list() const { return list_; }
    // Empties the list: rows and whatever else the page put on it.
    void clearList();
    // A row card at the end of the list: texts (spaced 2 apart), then the check box for id.
    QWidget* addRow(const std::string& id, QVBoxLayout* texts, QStringList lines);
    struct Row {
        std::string id;
        QWidget* view;
        QXCheck* check;
        QStringList lines;
    };
    const std::vector<Row>& rows() const { return rows_; }
    // Shows the fields; the rows dim while the switch is off. syncPage does the page's own.
    void sync();

    void showEvent(QShowEvent*) override;

    AccountBinding b_;
    bool enabled_ = false;
    std::set<std::string> selected_;
    bool loading_ = true;

private:
    // Started on the first show.
    virtual void load() = 0;
    // Before a save checks the choices (game mode drops ids its catalog lost).
    virtual void pruneChoices() {}
    virtual void syncPage(const AccountInputs& in) = 0;
    static Task<void> saveTask(QPointer<RoutingPage> self, StoreCall store, bool on, std::set<std::string> ids);

    Store store_;
    Texts texts_;

    TextButton* save_;
    QStackedLayout* body_;
    MasterCard* master_;
    QVBoxLayout* column_;
    NoticeBox* warn_ = nullptr;
    QVBoxLayout* list_ = nullptr;
    std::vector<Row> rows_;
    bool loaded_ = false;
    bool saving_ = false;
};

}  // namespace qx
