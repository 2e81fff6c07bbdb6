#pragma once
// The third tab of the home shell: who is signed in (with the copyable ID), the
// devices row, the membership badges, every setting (game mode, per-app, ad
// block, protocol, language, kill switch, version), logout, the legal links and
// account deletion. Built once; sync() on every change of the state updates it.
// Sub-pages are pushed on the navigator with their route names.
#include "app/design/ModalOverlay.h"
#include "app/features/account/AccountBinding.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;

namespace qx {

class ElidedText;
class FlagView;
class NoticeBox;
class QXButton;
class QXSwitch;
class SettingsRow;
class Tappable;
struct TenureBadge;

namespace detail {

// _DevicesTile: the count of the last successful read, read once and again after the devices page.
class DevicesTile : public QWidget {
    Q_OBJECT
public:
    explicit DevicesTile(const AccountBinding& b, QWidget* parent = nullptr);
    void sync(const AccountInputs& in);
    void load();
    std::optional<int> count() const { return count_; }
    bool loaded() const { return loaded_; }
    SettingsRow* row() const { return row_; }

protected:
    void showEvent(QShowEvent*) override;

private:
    static Task<void> read(QPointer<DevicesTile> self, AccountBinding b);
    void open();
    const AccountBinding& b_;
    SettingsRow* row_;
    std::optional<int> count_;
    bool loaded_ = false;
    int limit_ = 10;
};

// _BadgesCard: headline, the seven chips, the hint; a chip opens its dialog.
class BadgesCard : public QWidget {
    Q_OBJECT
public:
    explicit BadgesCard(QWidget* parent = nullptr);
    void sync(double years);
    QString headline() const;
    QWidget* chip(int index) const { return chips_.at(index); }
    // Opens the dialog of a badge over the window (_BadgesCard::_show).
    void show(int index);

private:
    class Chip;
    QLabel* headline_;
    QLabel* hint_;
    QWidget* chipArea_;
    std::vector<QWidget*> chips_;
    double years_ = 0;
};

// The badge dialog over the window; a tap outside, a back request or the close link ends it.
class BadgeDialog : public ModalOverlay {
    Q_OBJECT
public:
    BadgeDialog(QWidget* window, const TenureBadge& badge, bool earned);
    QString statusText() const;
    void close() { dismiss(); }

protected:
    void barrierTapped() override { dismiss(); }
    void backRequested() override { dismiss(); }
    QWidget* keyboardHome() const override { return close_; }

private:
    QLabel* status_;
    QWidget* close_ = nullptr;
};

}  // namespace detail

class AccountScreen : public QWidget {
    Q_OBJECT
public:
    explicit AccountScreen(AccountBinding binding, QWidget* parent = nullptr);
    ~AccountScreen() override;

    const AccountBinding& binding() const { return b_; }

    // What tests and the gallery look at.
    QString mainLine() const;
    bool idRowShown() const;
    QString idRowText() const;
    void copyId();
    QXButton* addEmailButton() const { return addEmail_; }
    detail::DevicesTile* devicesTile() const { return devices_; }
    detail::BadgesCard* badgesCard() const { return badges_; }
    SettingsRow* gameRow() const { return gameRow_; }
    SettingsRow* perAppRow() const { return perAppRow_; }
    SettingsRow* adBlockRow() const { return adBlockRow_; }
    QXSwitch* adBlockSwitch() const { return adBlockSwitch_; }
    QLabel* adBlockNote() const { return abNote_; }
    SettingsRow* protocolRow() const { return protoRow_; }
    QLabel* protocolNote() const { return protoNote_; }
    SettingsRow* languageRow() const { return langRow_; }
    SettingsRow* killSwitchRow() const { return ksRow_; }
    QXSwitch* killSwitchToggle() const { return ksSwitch_; }
    SettingsRow* versionRow() const { return versionRow_; }
    QXButton* logoutButton() const { return logout_; }
    Tappable* termsLink() const { return terms_; }
    Tappable* privacyLink() const { return privacy_; }
    Tappable* deleteLink() const { return delete_; }

    // AccountScreen::_confirmDelete.
    void confirmDelete();
    // AccountScreen::_go: pushes page with the route name.
    void go(QWidget* page, const std::string& routeName);

private:
    void sync();
    void build();
    static Task<void> deleteTask(QPointer<AccountScreen> self, AccountBinding b);
    static Task<void> setSwitch(std::function<Task<void>(bool)> set, bool on);

    AccountBinding b_;
    AccountInputs in_;
    ElidedText* title_ = nullptr;
    ElidedText* main_ = nullptr;
    Tappable* idRow_ = nullptr;
    ElidedText* idText_ = nullptr;
    QXButton* addEmail_ = nullptr;
    QLabel* secAccount_ = nullptr;
    QLabel* secBadges_ = nullptr;
    QLabel* secSettings_ = nullptr;
    detail::DevicesTile* devices_ = nullptr;
    detail::BadgesCard* badges_ = nullptr;
    SettingsRow* gameRow_ = nullptr;
    SettingsRow* perAppRow_ = nullptr;
    SettingsRow* adBlockRow_ = nullptr;
    QXSwitch* adBlockSwitch_ = nullptr;
    QLabel* abNote_ = nullptr;
    SettingsRow* protoRow_ = nullptr;
    QLabel* protoNote_ = nullptr;
    SettingsRow* langRow_ = nullptr;
    FlagView* langFlag_ = nullptr;
    QLabel* langName_ = nullptr;
    SettingsRow* ksRow_ = nullptr;
    QXSwitch* ksSwitch_ = nullptr;
    SettingsRow* versionRow_ = nullptr;
    QXButton* logout_ = nullptr;
    Tappable* terms_ = nullptr;
    Tappable* privacy_ = nullptr;
    QLabel* termsText_ = nullptr;
    QLabel* privacyText_ = nullptr;
    Tappable* delete_ = nullptr;
    QLabel* deleteText_ = nullptr;
};

}  // namespace qx
