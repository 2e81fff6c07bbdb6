// The protocol and language pages: one ticked row each, closed after a choice.
#include "app/core/async/Clock.h"
#include "app/core/async/Combinators.h"
#include "app/core/i18n/Languages.h"
#include "app/core/state/AppStateNotifier.h"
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

// A choice row in a card: a leading view, the texts, the tick at the end when chosen.
QWidget* choiceRow(QWidget* lead, const QString& title, const QString& subtitle, bool ticked,
                   std::function<void()> onTap, QLabel** titleOut = nullptr) {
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
    tick->setVisible(ticked);
    row->addWidget(tick, 0, Qt::AlignVCenter);
    auto* card = new QXCard(new Tappable(content, std::move(onTap)), QMargins(14, 12, 14, 12));
    return card;
}

bool rowTicked(QWidget* row) {
    auto* tick = row->findChild<IconView*>(QStringLiteral("tick"));
    return tick && !tick->isHidden();
}

void setRowTicked(QWidget* row, bool on) {
    if (auto* tick = row->findChild<IconView*>(QStringLiteral("tick"))) tick->setVisible(on);
}

}  // namespace

// ---- ProtocolScreen ----

ProtocolScreen::ProtocolScreen(AccountBinding binding, QWidget* parent) : QWidget(parent), b_(std::move(binding)) {
    const AccountInputs in = b_.read ? b_.read() : AccountInputs{};
    current_ = in.proto.empty() ? "auto" : in.proto;
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    header_ = new PageHeader([this] { closePage(this); });
    header_->setTitle(trq("proto_title"));
    lay->addWidget(header_);
    QVBoxLayout* col = scrollColumn(lay, QMargins(18, 0, 18, 18), 10);
    col->addWidget(plainLabel(trq("proto_hint"), QX::font(12.5), QX::color(QX::muted), true));
    for (const ProtocolRow& p : protocolChoices()) {
        const bool on = p.id == current_;
        auto* icon = new IconView(protocolIcon(p.id), QX::color(on ? QX::accent : QX::muted), 24);
        const int index = static_cast<int>(rows_.size());
        QWidget* r = choiceRow(icon, qs(protocolLabelOf(p)), trq(p.subtitleKey), on, [this, index] { choose(index); });
        rows_.push_back(r);
        ids_.emplace_back(p.id);
        col->addWidget(r);
    }
    col->addStretch(1);
}

int ProtocolScreen::tickedRow() const {
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rowTicked(rows_[i])) return static_cast<int>(i);
    return -1;
}

void ProtocolScreen::choose(int index) {
    const std::string id = ids_.at(static_cast<std::size_t>(index));
    if (id != current_ && b_.setProtocol) {
        // Tappable gave the haptic already; the change runs on after the page is gone.
        spawn(b_.setProtocol(id), "set protocol");
    }
    closePage(this);
}

// ---- LanguageScreen ----

LanguageScreen::LanguageScreen(AccountBinding binding, QWidget* parent) : QWidget(parent), b_(std::move(binding)) {
    current_ = b_.read ? b_.read().lang : std::string(gLang());
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    header_ = new PageHeader([this] { closePage(this); });
    lay->addWidget(header_);
    QVBoxLayout* col = scrollColumn(lay, QMargins(18, 0, 18, 18), 8);

    auto* gear = plainLabel(QStringLiteral("\u2699\uFE0F"), QX::font(18), QX::color(QX::text));
    gear->setFixedWidth(28);
    rows_.push_back(choiceRow(gear, {}, {}, false, [this] { choose(0); }, &autoLabel_));
    codes_.emplace_back("auto");
    col->addWidget(rows_.back());
    for (const LanguageRow& l : kLanguageRows) {
        const int index = static_cast<int>(rows_.size());
        QLabel* name = nullptr;
        rows_.push_back(choiceRow(flagView({}, qs(l.flag), 20), qs(l.nativeName), {}, false,
                                  [this, index] { choose(index); }, &name));
        names_.push_back(name);
        codes_.emplace_back(l.code);
        col->addWidget(rows_.back());
    }
    col->addStretch(1);
    // One height for every row, the text font's: some scripts' fonts have far taller lines than
    // their letters need, and the names are centred in the row.
    const int height = rows_.size() > 1 ? rows_[1]->sizeHint().height() : 0;
    for (QLabel* name : names_) name->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
    for (QWidget* r : rows_) r->setFixedHeight(height);
    if (b_.notifier) connect(b_.notifier, &AppStateNotifier::changed, this, [this] { sync(); });
    sync();
}

// The page stays up for a moment after a choice: it is already in the new language then.
void LanguageScreen::sync() {
    current_ = b_.read ? b_.read().lang : std::string(gLang());
    header_->setTitle(trq("lang_title"));
    autoLabel_->setText(trq("lang_auto"));
    for (std::size_t i = 1; i < rows_.size(); ++i) setRowTicked(rows_[i], codes_[i] == current_);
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

int LanguageScreen::tickedRow() const {
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rowTicked(rows_[i])) return static_cast<int>(i);
    return -1;
}

void LanguageScreen::choose(int index) {
    if (!b_.setLang) return;
    spawn(apply(QPointer<LanguageScreen>(this), QPointer<Navigator>(Navigator::of(this)), b_,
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
