#pragma once
// The account's devices: the one in use marked, when each was last active, and
// a delete button for the others (after a confirmation). Read once on opening
// and on refresh or retry; a removal changes the shown list without a new read.
#include "app/features/account/AccountBinding.h"

#include <QPointer>
#include <QWidget>

#include <exception>

class QLabel;
class QStackedLayout;
class QVBoxLayout;

namespace qx {

class PageHeader;
class QXButton;
class TextButton;

class DevicesScreen : public QWidget {
    Q_OBJECT
public:
    DevicesScreen(AccountBinding binding, int maxDevices, QWidget* parent = nullptr);

    int maxDevices() const { return maxDevices_; }
    const std::vector<DeviceInfo>& devices() const { return devices_; }
    bool loading() const { return loading_; }
    bool deleting() const { return deleting_; }
    bool failed() const { return static_cast<bool>(error_); }
    QString countText() const;
    // The delete button of the row of device index (null for the current device).
    QWidget* deleteButton(int index) const;
    QWidget* rowOf(int index) const;
    QString rowSecondLine(int index) const;
    QString bodyText() const;  // the error or empty text shown, if any
    TextButton* refreshButton() const { return refresh_; }
    QXButton* retryButton() const { return retry_; }

    void reload();
    // _DevicesScreenState::_delete: confirm, then remove.
    void remove(int index);

protected:
    void showEvent(QShowEvent*) override;

private:
    static Task<void> load(QPointer<DevicesScreen> self, AccountBinding b);
    static Task<void> removeTask(QPointer<DevicesScreen> self, AccountBinding b, DeviceInfo device);
    void sync();
    void rebuildRows();

    AccountBinding b_;
    int maxDevices_;
    std::vector<DeviceInfo> devices_;
    bool loading_ = true;
    std::exception_ptr error_;
    bool deleting_ = false;
    bool loaded_ = false;

    PageHeader* header_;
    QLabel* count_;
    TextButton* refresh_;
    QStackedLayout* body_;
    QWidget* spinner_;
    QLabel* errorText_;
    QXButton* retry_;
    QLabel* emptyText_;
    QWidget* errorBox_;
    QWidget* listBox_;
    QVBoxLayout* list_;
    std::vector<QWidget*> rows_;
    std::vector<QWidget*> deletes_;
    std::vector<QLabel*> lines_;
};

}  // namespace qx
