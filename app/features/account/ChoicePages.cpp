// The protocol and language pages: one ticked row each, closed after a choice.
#include "app/features/account/ChoicePage.h"

#include "base/async/Clock.h"
#include "base/async/Combinators.h"
#include "app/core/i18n/Languages.h"
#include "app/core/state/AppStateNotifier.h"
#include "app/design/Accessible.h"
#include "app/design/FlagView.h"
#include "app/design/Navigator.h"
#include "app/design/QX.h"
#include "app/design/QXCard.h"
#include "app/design/Tappable.h"
#include "app/design/Texts.h"
#include "app/features/account/AccountParts.h"
#include "app/features/account/LanguageScreen.h"
#include "app/features/account/LanguageTable.h"
#include "app/features/account/ProtocolScreen.h"
#include "app/features/account/ProtocolTable.h"
#include "platform/ports/Haptics.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace qx {

namespace {

QXIcon protocolIcon(std::string_view id) {
    if (id == "auto") return QXIcon::autoAwesome;
    if (id == "quorguard") return QXIcon::shieldMoon;
    if (id == "quorguardx") return QXIcon::verifiedUser;
    return QXIcon::bolt;
}

}  // namespace

// ---- ChoicePage ----

ChoicePage::ChoicePage(AccountBinding binding, int spacing, QWidget* parent)
    : QWidget(parent), b_(std::move(binding)) {
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    header_ = new PageHeader([this] { closePage(this); });
    lay->addWidget(header_);
    column_ = scrollColumn(lay, QMargins(18, 0, 18, 18), spacing);
}

QWidget* ChoicePage::addRow(QWidget* lead, const QString& title, const QString& subtitle, bool ticked,
                            QLabel** titleOut) {
    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(lead, 0, Qt::AlignVCenter);
    auto* col = new QVBoxLayout;
    col->setSpacing(2);
    QLabel* titleLabel = plainLabel(title, QX::font(14.5, QFont::Bold), QX::color(QX::text));
    if (titleOut) *titleOut = titleLabel;
    col->addWidget(titleLabel);
    if (!subtitle.isEmpty()) col->addWidget(plainLabel(subtitle, QX::font(12), QX::color(QX::muted), true));
    row->addLayout(col, 1);
    auto* tick = new IconView(QXIcon::checkCircle, QX::color(QX::accent), 20);
    tick->setObjectName(QStringLiteral("tick"));
    row->addWidget(tick, 0, Qt::AlignVCenter);
    tick->setVisible(ticked);  // with its parent: shown before, it would be a window of its own
    const int index = static_cast<int>(rows_.size());
    // The whole card is the tap area: the focus ring runs round the card, clear of its content.
    auto* tap = new Tappable(new QXCard(content, QMargins(14, 12, 14, 12)), [this, index] { choose(index); });
    tap->setFocusRadius(QXCard::kRadius);
    // One of several: read as a radio button, checked on the ticked row.
    AccessibleFacts facts;
    facts.role = QAccessible::RadioButton;
    facts.checked = [tick]() -> std::optional<bool> { return !tick->isHidden(); };
    setAccessibleFacts(tap, std::move(facts));
    auto* holder = new QWidget;
    auto* lay = new QVBoxLayout(holder);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(tap);
    rows_.push_back(holder);
    column_->addWidget(holder);
    return holder;
}

int ChoicePage::tickedRow() const {
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        auto* tick = rows_[i]->findChild<IconView*>(QStringLiteral("tick"));
        if (tick && !tick->isHidden()) return static_cast<int>(i);
    }
    return -1;
}

void ChoicePage::setTicked(QWidget* row, bool on) {
    auto* tick = row->findChild<IconView*>(QStringLiteral("tick"));
    if (!tick || tick->isHidden() != on) return;
    tick->setVisible(on);
    announceChecked(row->findChild<Tappable*>(), on);
}

// ---- ProtocolScreen ----

ProtocolScreen::ProtocolScreen(AccountBinding binding, QWidget* parent) : ChoicePage(std::move(binding), 10, parent) {
    const AccountInputs in = this->binding().read ? this->binding().read() : AccountInputs{};
    current_ = in.proto.empty() ? "auto" : in.proto;
    header()->setTitle(trq("proto_title"));
    QVBoxLayout* col = column();
    col->addWidget(plainLabel(trq("proto_hint"), QX::font(12.5), QX::color(QX::muted), true));
    for (const ProtocolRow& p : protocolChoices()) {
        const bool on = p.id == current_;
        auto* icon = new IconView(protocolIcon(p.id), QX::color(on ? QX::accent : QX::muted), 24);
        addRow(icon, qs(protocolLabelOf(p)), trq(p.subtitleKey), on);
        ids_.emplace_back(p.id);
    }
    col->addStretch(1);
}

void ProtocolScreen::choose(int index) {
    const std::string id = ids_.at(static_cast<std::size_t>(index));
    if (id != current_ && binding().setProtocol) {
        // Tappable gave the haptic already; the change runs on after the page is gone.
        spawn(binding().setProtocol(id), "set protocol");
    }
    closePage(this);
}

// ---- LanguageScreen ----

LanguageScreen::LanguageScreen(AccountBinding binding, QWidget* parent) : ChoicePage(std::move(binding), 8, parent) {
    current_ = this->binding().read ? this->binding().read().lang : std::string(gLang());
    QVBoxLayout* col = column();

    auto* gear = plainLabel(QStringLiteral("\u2699\uFE0F"), QX::font(18), QX::color(QX::text));
    gear->setFixedWidth(28);
    addRow(gear, {}, {}, false, &autoLabel_);
    codes_.emplace_back("auto");
    for (const LanguageRow& l : kLanguageRows) {
        QLabel* name = nullptr;
        addRow(flagView({}, qs(l.flag), 20), qs(l.nativeName), {}, false, &name);
        names_.push_back(name);
        codes_.emplace_back(l.code);
    }
    col->addStretch(1);
    // One height for every row, the text font's: some scripts' fonts have far taller lines than
    // their letters need, and the names are centred in the row.
    const int height = rows().size() > 1 ? rows()[1]->sizeHint().height() : 0;
    for (QLabel* name : names_) name->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
    for (QWidget* r : rows()) r->setFixedHeight(height);
    if (this->binding().notifier)
        connect(this->binding().notifier, &AppStateNotifier::changed, this, [this] { sync(); });
    sync();
}

// The page stays up for a moment after a choice: it is already in the new language then.
void LanguageScreen::sync() {
    current_ = binding().read ? binding().read().lang : std::string(gLang());
    header()->setTitle(trq("lang_title"));
    autoLabel_->setText(trq("lang_auto"));
    for (std::size_t i = 1; i < rows().size(); ++i) setTicked(rows()[i], codes_[i] == current_);
    alignNames();
}

// Every name at the page's leading edge, whatever its own script's direction (a label would
// otherwise put an Arabic name at the right of a left-to-right page).
void LanguageScreen::alignNames() {
    const Qt::Alignment side = layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft;
    for (QLabel* name : names_) name->setAlignment(side | Qt::AlignAbsolute | Qt::AlignVCenter);
}

void LanguageScreen::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    if (e->type() == QEvent::LayoutDirectionChange) alignNames();
}

void LanguageScreen::choose(int index) {
    if (!binding().setLang) return;
    spawn(apply(QPointer<LanguageScreen>(this), QPointer<Navigator>(Navigator::of(this)), binding(),
                codes_.at(static_cast<std::size_t>(index))),
          "set language");
}

Task<void> LanguageScreen::apply(QPointer<LanguageScreen> self, QPointer<Navigator> nav, AccountBinding b,
                                 std::string code) {
    co_await b.setLang(code);
    Clock& clock = b.clock ? *b.clock : Clock::instance();
    co_await delay(clock, kCloseDelayMs);
    // Only the page itself is closed: another page pushed meanwhile stays.
    if (self && nav && nav->top() == self.data()) nav->pop();
}

}  // namespace qx
