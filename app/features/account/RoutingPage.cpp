#include "app/features/account/RoutingPage.h"

#include "base/async/Combinators.h"
#include "app/design/FocusMemory.h"
#include "app/design/QX.h"
#include "app/design/QXCard.h"
#include "app/design/QXSwitch.h"
#include "app/design/ModalOverlay.h"
#include "app/design/QXToast.h"
#include "app/design/Texts.h"
#include "app/features/account/AccountParts.h"
#include "app/features/account/GameModeRules.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace qx {

RoutingPage::RoutingPage(AccountBinding binding, Store store, QXIcon icon, const Texts& texts, QWidget* parent)
    : QWidget(parent), b_(std::move(binding)), store_(store), texts_(texts) {
    const QString title = trq(texts.title);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    auto* header = new PageHeader([this] { closePage(this); });
    header->setTitle(title);
    save_ = new TextButton([this] { save(); });
    save_->setText(trq("apps_save"));
    header->addTrailing(save_);
    lay->addWidget(header);

    // Index 0 the spinner, 1 the list page.
    auto* bodyHost = new QWidget;
    body_ = new QStackedLayout(bodyHost);
    body_->addWidget(spinnerPage());
    auto* listPage = new QWidget;
    auto* listLay = new QVBoxLayout(listPage);
    listLay->setContentsMargins(0, 0, 0, 0);
    column_ = scrollColumn(listLay, QMargins(18, 0, 18, 18), 10);
    master_ = new MasterCard(icon, [this](bool on) { setEnabled(on); });
    master_->setTexts(title, trq(texts.subtitle));
    column_->addWidget(master_);
    body_->addWidget(listPage);
    lay->addWidget(bodyHost, 1);
}

AccountInputs RoutingPage::readInputs(const AccountBinding& b) { return b.read ? b.read() : AccountInputs{false}; }

void RoutingPage::addWarning(const char* bodyKey) {
    warn_ = new NoticeBox(QXIcon::shield, kGold);
    warn_->setTexts(trq("game_warn_title"), trq(bodyKey));
    column_->addWidget(warn_);
}

QLabel* RoutingPage::pickCaption(const char* key) {
    return plainLabel(trq(key), QX::font(14, QFont::Bold), QX::color(QX::text));
}

void RoutingPage::addList() {
    list_ = new QVBoxLayout;
    list_->setSpacing(8);
    column_->addLayout(list_);
    column_->addStretch(1);
}

void RoutingPage::clearList() {
    // Gone from the screen at once (the keyboard cannot stay on a row about to go), deleted later.
    while (QLayoutItem* item = list_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    rows_.clear();
}

QWidget* RoutingPage::addRow(const std::string& id, QVBoxLayout* texts, QStringList lines) {
    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    texts->setSpacing(2);
    row->addLayout(texts, 1);
    auto* check = new QXCheck(selected_.count(id) != 0, [this, id](bool on) { setSelected(id, on); });
    setFocusKey(check, QString::fromStdString(id));  // the keyboard stays on it when the list is built again
    row->addWidget(check, 0, Qt::AlignVCenter);
    auto* card = new QXCard(content, QMargins(14, 10, 14, 10));
    rows_.push_back(Row{id, card, check, std::move(lines)});
    list_->addWidget(card);
    return card;
}

void RoutingPage::sync() {
    body_->setCurrentIndex(loading_ ? 0 : 1);
    save_->setActive(!loading_ && !saving_);
    const AccountInputs in = readInputs(b_);
    master_->setOn(enabled_);
    warn_->setVisible(enabled_);
    for (const Row& r : rows_) setViewOpacity(r.view, enabled_ ? 1.0 : 0.45);
    syncPage(in);
}

void RoutingPage::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    if (loaded_) return;
    loaded_ = true;
    load();
}

void RoutingPage::save() {
    if (!(b_.*store_) || saving_ || loading_) return;
    pruneChoices();
    if (routingSaveCheck(enabled_, selected_) == SaveCheck::needOne) {
        showQXToast(this, trq(texts_.needOne), QXToastType::error);
        return;
    }
    saving_ = true;
    sync();
    spawn(saveTask(QPointer<RoutingPage>(this), b_.*store_, enabled_, selected_), texts_.saveWork);
}

Task<void> RoutingPage::saveTask(QPointer<RoutingPage> self, StoreCall store, bool on, std::set<std::string> ids) {
    bool ok = true;
    try {
        co_await store(on, std::move(ids));
    } catch (...) {
        ok = false;
    }
    if (!self) co_return;
    self->saving_ = false;
    if (ok) {
        // On the screens' host, which stays when the page goes.
        QWidget* host = dialogHost(self);
        closePage(self);
        showQXToast(host, trq(self->texts_.saved), QXToastType::success);
        co_return;
    }
    showQXToast(self, trq("err_conn_generic"), QXToastType::error);
    self->sync();
}

std::vector<std::string> RoutingPage::listed() const {
    std::vector<std::string> out;
    for (const Row& r : rows_) out.push_back(r.id);
    return out;
}

QStringList RoutingPage::rowLines(const std::string& id) const {
    for (const Row& r : rows_)
        if (r.id == id) return r.lines;
    return {};
}

QXCheck* RoutingPage::rowCheck(const std::string& id) const {
    for (const Row& r : rows_)
        if (r.id == id) return r.check;
    return nullptr;
}

double RoutingPage::rowOpacity(const std::string& id) const {
    for (const Row& r : rows_)
        if (r.id == id) return viewOpacity(r.view);
    return -1;
}

}  // namespace qx
