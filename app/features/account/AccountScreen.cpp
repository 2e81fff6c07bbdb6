#include "app/features/account/AccountScreen.h"

#include "base/async/Combinators.h"
#include "app/core/i18n/Translate.h"
#include "app/core/state/AppStateNotifier.h"
#include "app/design/ConfirmDialog.h"
#include "app/design/FlagView.h"
#include "app/design/Icons.h"
#include "app/design/Navigator.h"
#include "app/design/QX.h"
#include "app/design/QXButton.h"
#include "app/design/QXCard.h"
#include "app/design/QXSwitch.h"
#include "app/design/QXToast.h"
#include "app/design/Tappable.h"
#include "app/design/Texts.h"
#include "app/features/account/AccountDeletion.h"
#include "app/features/account/AccountLines.h"
#include "app/features/account/AccountParts.h"
#include "app/features/account/AddEmailScreen.h"
#include "app/features/account/DevicesScreen.h"
#include "app/features/account/GameModeScreen.h"
#include "app/features/account/LanguageScreen.h"
#include "app/features/account/LanguageTable.h"
#include "app/features/account/PerAppScreen.h"
#include "app/features/account/ProtocolScreen.h"
#include "app/features/account/ProtocolTable.h"
#include "app/features/account/TenureBadge.h"
#include "platform/ports/Haptics.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace qx {

namespace {

constexpr QRgb kDeleteRed = 0xFFE5544B;

QLabel* note() {
    auto* l = plainLabel({}, QX::font(12), QX::color(QX::warning), true);
    l->setContentsMargins(6, 0, 6, 0);
    return l;
}

// An underlined text link.
Tappable* textLink(QLabel** out, QRgb color) {
    QFont f = QX::font(12.5, QFont::DemiBold);
    *out = plainLabel({}, f, QX::color(color));
    auto* tap = new Tappable(*out);
    tap->setRingRoom(true);
    return tap;
}

}  // namespace

// ---- AccountScreen ----

AccountScreen::AccountScreen(AccountBinding binding, QWidget* parent) : QWidget(parent), b_(std::move(binding)) {
    build();
    if (b_.notifier) connect(b_.notifier, &AppStateNotifier::changed, this, [this] { sync(); });
    sync();
}

AccountScreen::~AccountScreen() = default;

void AccountScreen::build() {
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    QVBoxLayout* col = scrollColumn(lay, QMargins(18, 18, 18, 24), 10);

    title_ = new ElidedText({}, QX::font(24, QFont::ExtraBold), QX::color(QX::text));
    col->addWidget(title_);

    // The user card.
    auto* user = new QWidget;
    auto* urow = new QHBoxLayout(user);
    urow->setContentsMargins(0, 0, 0, 0);
    urow->setSpacing(14);
    auto* avatar = plainLabel(QStringLiteral("\U0001F464"), QX::font(30), QX::color(QX::text));
    avatar->setFixedSize(52, 52);
    avatar->setAlignment(Qt::AlignCenter);
    urow->addWidget(avatar);
    auto* ucol = new QVBoxLayout;
    ucol->setSpacing(4);
    main_ = new ElidedText({}, QX::font(16, QFont::Bold), QX::color(QX::text));
    ucol->addWidget(main_);
    auto* idContent = new QWidget;
    auto* idLine = new QHBoxLayout(idContent);
    idLine->setContentsMargins(0, 0, 0, 0);
    idLine->setSpacing(6);
    idText_ = new ElidedText({}, QX::font(12.5), QX::color(QX::muted));
    idLine->addWidget(idText_, 1);
    idLine->addWidget(new IconView(QXIcon::copy, QX::color(QX::muted), 15));
    idRow_ = new Tappable(idContent, [this] { copyId(); });
    idRow_->setRingRoom(true);
    ucol->addWidget(idRow_);
    urow->addLayout(ucol, 1);
    col->addWidget(new QXCard(user, QMargins(16, 14, 16, 14)));

    addEmail_ = new QXButton({}, [this] { go(new AddEmailScreen(b_), "AddEmailScreen"); }, true);
    col->addWidget(addEmail_);

    secAccount_ = sectionCaption();
    col->addWidget(secAccount_);
    devices_ = new detail::DevicesTile(b_);
    col->addWidget(devices_);

    secBadges_ = sectionCaption();
    col->addWidget(secBadges_);
    badges_ = new detail::BadgesCard;
    col->addWidget(badges_);

    secSettings_ = sectionCaption();
    col->addWidget(secSettings_);
    gameRow_ = new SettingsRow(QXIcon::gamepad, [this] { go(new GameModeScreen(b_), "GameModeScreen"); });
    col->addWidget(gameRow_);
    perAppRow_ = new SettingsRow(QXIcon::apps, [this] { go(new PerAppScreen(b_), "PerAppScreen"); });
    col->addWidget(perAppRow_);

    // _AdBlockTile: the switch is out of keyboard focus, the row is the target.
    adBlockSwitch_ = new QXSwitch(false, [this](bool on) {
        Haptics::instance().selectionClick();
        if (b_.setAdBlock) spawn(setSwitch(b_.setAdBlock, on), "ad block");
    });
    adBlockRow_ = new SettingsRow(
        QXIcon::block,
        [this] {
            if (b_.setAdBlock) spawn(setSwitch(b_.setAdBlock, !in_.adBlock), "ad block");
        },
        adBlockSwitch_);
    adBlockRow_->setChevronShown(false);
    col->addWidget(adBlockRow_);
    abNote_ = note();
    col->addWidget(abNote_);

    protoRow_ = new SettingsRow(QXIcon::shieldMoon, [this] { go(new ProtocolScreen(b_), "ProtocolScreen"); });
    col->addWidget(protoRow_);
    protoNote_ = note();
    col->addWidget(protoNote_);

    auto* langTrail = new QWidget;
    auto* lt = new QHBoxLayout(langTrail);
    lt->setContentsMargins(0, 0, 0, 0);
    lt->setSpacing(6);
    langFlag_ = flagView({}, {}, 15);
    lt->addWidget(langFlag_, 0, Qt::AlignVCenter);
    langName_ = plainLabel({}, QX::font(13), QX::color(QX::muted));
    lt->addWidget(langName_, 0, Qt::AlignVCenter);
    langRow_ = new SettingsRow(QXIcon::language, [this] { go(new LanguageScreen(b_), "LanguageScreen"); }, langTrail);
    col->addWidget(langRow_);

    // _KillSwitchTile.
    ksSwitch_ = new QXSwitch(false, [this](bool on) {
        Haptics::instance().selectionClick();
        if (b_.setKillSwitch) spawn(setSwitch(b_.setKillSwitch, on), "kill switch");
    });
    ksRow_ = new SettingsRow(
        QXIcon::shield,
        [this] {
            if (b_.setKillSwitch) spawn(setSwitch(b_.setKillSwitch, !in_.killSwitch), "kill switch");
        },
        ksSwitch_);
    ksRow_->setChevronShown(false);
    col->addWidget(ksRow_);

    versionRow_ = new SettingsRow(QXIcon::info, {});
    col->addWidget(versionRow_);

    col->addSpacing(6);
    logout_ = new QXButton({}, [this] {
        if (b_.onLogout) b_.onLogout();
    }, true);
    col->addWidget(logout_);

    auto* legal = new QWidget;
    auto* lr = new QHBoxLayout(legal);
    lr->setContentsMargins(0, 6, 0, 0);
    lr->setSpacing(0);
    lr->addStretch(1);
    terms_ = textLink(&termsText_, QX::accent);
    terms_->setOnTap([this] {
        if (b_.openUrl) b_.openUrl(b_.termsUrl);
    });
    lr->addWidget(terms_);
    lr->addWidget(plainLabel(QStringLiteral("   \u00B7   "), QX::font(12.5), QX::color(QX::muted)));
    privacy_ = textLink(&privacyText_, QX::accent);
    privacy_->setOnTap([this] {
        if (b_.openUrl) b_.openUrl(b_.privacyUrl);
    });
    lr->addWidget(privacy_);
    lr->addStretch(1);
    col->addWidget(legal);
    for (QLabel* l : {termsText_, privacyText_}) {
        QFont f = l->font();
        f.setUnderline(true);
        l->setFont(f);
    }

    delete_ = textLink(&deleteText_, kDeleteRed);
    delete_->setOnTap([this] { confirmDelete(); });
    col->addWidget(delete_, 0, Qt::AlignHCenter);
    col->addStretch(1);
}

void AccountScreen::sync() {
    if (b_.read) in_ = b_.read();
    const AccountInputs& in = in_;
    title_->setText(trq("nav_account"));
    main_->setText(qs(accountMainLine(in.user, in.anonymous)));
    const auto id = accountIdRow(in.user);
    idRow_->setVisible(id.has_value());
    idText_->setText(id ? QStringLiteral("ID: ") + qs(*id) : QString());
    addEmail_->setLabel(trq("add_email"));
    addEmail_->setVisible(in.anonymous);

    setSectionText(secAccount_, trq("sec_account"));
    devices_->sync(in);
    setSectionText(secBadges_, trq("badges"));
    badges_->sync(in.user ? in.tenureYears : 0);
    setSectionText(secSettings_, trq("sec_settings"));

    const bool split = in.gameMode || in.perApp;
    gameRow_->setLabel(trq("game_mode_title"));
    perAppRow_->setLabel(trq("perapp_title"));
    adBlockRow_->setVisible(in.present && in.adblockEnabled);
    adBlockRow_->setLabel(trq("adblock_title"));
    adBlockRow_->setSubtitle(trq("adblock_sub"), QX::color(QX::muted));
    adBlockSwitch_->setChecked(in.adBlock);
    abNote_->setText(trq("game_ab_off"));
    abNote_->setVisible(split);

    // _ProtocolTile.
    protoRow_->setLabel(trq("proto_title"));
    protoRow_->setSubtitle(trq("proto_current") + qs(protocolLabel(in.proto.empty() ? "auto" : in.proto)),
                           QX::color(QX::muted));
    protoNote_->setText(trq("game_proto_forced"));
    protoNote_->setVisible(split);

    langRow_->setLabel(trq("language"));
    const LanguageRow* lang = qx::languageRow(in.lang);
    langFlag_->setVisible(lang != nullptr);
    langName_->setVisible(lang != nullptr);
    if (lang) {
        langFlag_->set({}, qs(lang->flag));
        langName_->setText(qs(lang->nativeName));
    }

    ksRow_->setLabel(trq("killswitch"));
    if (split) ksRow_->setSubtitle(trq("game_ks_off"), QX::color(QX::warning), true);
    else ksRow_->setSubtitle(trq("ks_note"), QX::color(QX::muted));
    ksSwitch_->setChecked(in.killSwitch);

    versionRow_->setLabel(trq("version"));
    versionRow_->setTrailingText(QStringLiteral("v") + qs(b_.appVersion));

    logout_->setLabel(trq("logout"));
    termsText_->setText(trq("terms_link"));
    privacyText_->setText(trq("privacy_link"));
    deleteText_->setText(trq("delete_account"));
}

QString AccountScreen::mainLine() const { return main_->text(); }
bool AccountScreen::idRowShown() const { return !idRow_->isHidden(); }
QString AccountScreen::idRowText() const { return idText_->text(); }

void AccountScreen::copyId() {
    const auto id = accountIdRow(in_.user);
    if (!id) return;
    if (b_.copyText) b_.copyText(*id);
    showQXToast(this, trq("id_copied"), QXToastType::success);
}

void AccountScreen::go(QWidget* page, const std::string& routeName) {
    Navigator* nav = Navigator::of(this);
    if (!nav) {
        delete page;
        return;
    }
    nav->push(page, RouteInfo{routeName});
}

Task<void> AccountScreen::setSwitch(std::function<Task<void>(bool)> set, bool on) {
    // The state reports its own failures; the row follows the next notification.
    try {
        co_await set(on);
    } catch (...) {
    }
}

void AccountScreen::confirmDelete() {
    if (!b_.read || !in_.present || !b_.deleteAccount) return;
    spawn(deleteTask(QPointer<AccountScreen>(this), b_), "delete account");
}

namespace {

Task<bool> askDelete(QPointer<AccountScreen> self, int dialog) {
    if (!self) co_return false;
    ConfirmSpec spec;
    spec.title = trq(dialog == 1 ? "del_confirm_title" : "del_confirm2_title");
    spec.body = trq(dialog == 1 ? "del_confirm_body" : "del_confirm2_body");
    spec.noLabel = trq("qr_cancel");
    spec.yesLabel = trq(dialog == 1 ? "del_continue" : "del_yes");
    spec.yesTone = DialogTone::danger;
    const bool yes = co_await confirm(self, spec);
    co_return yes;
}

Task<void> deleteNow(AccountBinding b) {
    co_await b.deleteAccount();
}

}  // namespace

Task<void> AccountScreen::deleteTask(QPointer<AccountScreen> self, AccountBinding b) {
    AccountDeletionSteps s;
    s.ask = [self](int dialog) { return askDelete(self, dialog); };
    s.mounted = [self] { return !self.isNull(); };
    s.deleteAccount = [b] { return deleteNow(b); };
    s.logDelete = [b] {
        if (b.logAccountDelete) b.logAccountDelete();
    };
    s.toast = [self](std::string text, bool error) {
        if (self) showQXToast(self, qs(text), error ? QXToastType::error : QXToastType::success);
    };
    s.logout = [b] {
        if (b.onLogout) b.onLogout();
    };
    co_await runAccountDeletion(std::move(s));
}

}  // namespace qx
