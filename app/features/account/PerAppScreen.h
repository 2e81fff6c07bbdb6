#pragma once
// Per-app routing: the master switch and the programs whose traffic goes through
// the tunnel, picked from the running programs plus the names already saved.
// The choices are local until Save hands them to the state, names not running
// included.
#include "app/features/account/RoutingPage.h"

class QLabel;

namespace qx {

class PerAppScreen : public RoutingPage {
    Q_OBJECT
public:
    explicit PerAppScreen(AccountBinding binding, QWidget* parent = nullptr);

    void setEnabled(bool on) override;
    // Ignored while the switch is off.
    void setSelected(const std::string& name, bool on) override;
    // _PerAppScreenState::_lamMoi.
    void refresh();

    TextButton* refreshButton() const { return refresh_; }
    NoticeBox* conflict() const { return conflict_; }
    // A row's lines are its name, the pill or "", its path.
    QString emptyText() const;

private:
    static Task<void> listTask(QPointer<PerAppScreen> self, AccountBinding b, bool first);
    void load() override;
    void syncPage(const AccountInputs& in) override;
    void rebuildList();

    std::vector<WinApp> apps_;

    NoticeBox* conflict_;
    TextButton* refresh_;
    QLabel* empty_;
};

}  // namespace qx
