#pragma once
// Per-app routing: the master switch and the programs whose traffic goes through
// the tunnel, picked from the running programs plus the names already saved.
// The choices are local until Save hands them to the state.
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
class QXCheck;
class TextButton;

class PerAppScreen : public QWidget {
    Q_OBJECT
public:
    explicit PerAppScreen(AccountBinding binding, QWidget* parent = nullptr);

    bool loading() const { return loading_; }
    bool saving() const { return saving_; }
    bool enabled() const { return enabled_; }
    const std::set<std::string>& selected() const { return selected_; }

    void setEnabled(bool on);
    void setSelected(const std::string& name, bool on);
    // _PerAppScreenState::_lamMoi.
    void refresh();
    // _PerAppScreenState::_save.
    void save();

    TextButton* saveButton() const { return save_; }
    TextButton* refreshButton() const { return refresh_; }
    MasterCard* masterCard() const { return master_; }
    NoticeBox* conflict() const { return conflict_; }
    NoticeBox* warning() const { return warn_; }
    // The listed names in order; a row's lines (name, pill or "", path); its check box.
    std::vector<std::string> listed() const;
    QStringList rowLines(const std::string& name) const;
    QXCheck* rowCheck(const std::string& name) const;
    double rowOpacity(const std::string& name) const;
    QString emptyText() const;

protected:
    void showEvent(QShowEvent*) override;

private:
    static Task<void> listTask(QPointer<PerAppScreen> self, AccountBinding b, bool first);
    static Task<void> saveTask(QPointer<PerAppScreen> self, AccountBinding b, bool on, std::set<std::string> names);
    void sync();
    void rebuildList();

    AccountBinding b_;
    std::vector<WinApp> apps_;
    bool enabled_ = false;
    std::set<std::string> selected_;
    bool loading_ = true;
    bool loaded_ = false;
    bool saving_ = false;

    PageHeader* header_;
    TextButton* save_;
    QStackedLayout* body_;
    QWidget* spinnerPage_;
    MasterCard* master_;
    NoticeBox* conflict_;
    NoticeBox* warn_;
    QLabel* pick_;
    TextButton* refresh_;
    QLabel* empty_;
    QVBoxLayout* list_;
    struct Row {
        std::string name;
        QWidget* view;
        QStringList lines;
        QXCheck* check;
    };
    std::vector<Row> rows_;
};

}  // namespace qx
