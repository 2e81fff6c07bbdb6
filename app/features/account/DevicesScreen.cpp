#include "app/features/account/DevicesScreen.h"

#include "base/async/Clock.h"
#include "base/async/Combinators.h"
#include "app/core/i18n/Translate.h"
#include "app/design/Accessible.h"
#include "app/core/tv/FirstControl.h"
#include "app/design/ConfirmDialog.h"
#include "app/design/FocusMemory.h"
#include "app/design/QX.h"
#include "app/design/QXButton.h"
#include "app/design/QXCard.h"
#include "app/design/QXToast.h"
#include "app/design/Spinner.h"
#include "app/design/Tappable.h"
#include "app/design/Texts.h"
#include "app/features/account/AccountDeletion.h"
#include "app/features/account/AccountParts.h"
#include "app/features/account/DeviceRows.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace qx {

namespace {

QXIcon iconOf(DeviceIcon icon) {
    switch (icon) {
        case DeviceIcon::iphone: return QXIcon::phoneIphone;
        case DeviceIcon::android: return QXIcon::phoneAndroid;
        case DeviceIcon::laptopBrowser: return QXIcon::laptopBrowser;
        case DeviceIcon::computer: return QXIcon::computer;
        case DeviceIcon::other: return QXIcon::devicesOther;
    }
    return QXIcon::devicesOther;
}

// The icon on a 40 x 40 tinted square.
class IconTile : public QWidget {
public:
    explicit IconTile(QXIcon icon) : icon_(icon) { setFixedSize(40, 40); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QX::withOpacity(QX::accent, 0.14));
        p.drawRoundedRect(QRectF(rect()), 11, 11);
        drawIcon(p, QRectF(rect()), icon_, QX::color(QX::accent), 22);
    }

private:
    QXIcon icon_;
};

QLabel* centred(QRgb color) {
    auto* l = plainLabel({}, QX::font(13.5), QX::color(color), true);
    l->setAlignment(Qt::AlignCenter);
    return l;
}

}  // namespace

DevicesScreen::DevicesScreen(AccountBinding binding, int maxDevices, QWidget* parent)
    : QWidget(parent), b_(std::move(binding)), maxDevices_(maxDevices) {
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    header_ = new PageHeader([this] { closePage(this); });
    header_->setTitle(trq("manage_devices"));
    count_ = plainLabel({}, QX::font(13.5, QFont::DemiBold), QX::color(QX::muted));
    header_->addTrailing(count_);
    refresh_ = new TextButton([this] { reload(); });
    refresh_->setIcon(QXIcon::refresh);
    refresh_->setNameKey("perapp_refresh");
    header_->addTrailing(refresh_);
    lay->addWidget(header_);
    QVBoxLayout* col = scrollColumn(lay, QMargins(18, 0, 18, 18), 10);
    col->addWidget(plainLabel(trq("device_desc"), QX::font(12.5), QX::color(QX::muted), true));

    auto* bodyHost = new QWidget;
    body_ = new QStackedLayout(bodyHost);
    auto* spinBox = new QWidget;
    auto* sb = new QVBoxLayout(spinBox);
    sb->setContentsMargins(0, 40, 0, 0);
    spinner_ = new Spinner(32, QX::color(QX::accent));
    sb->addWidget(spinner_, 0, Qt::AlignHCenter | Qt::AlignTop);
    sb->addStretch(1);
    body_->addWidget(spinBox);

    errorBox_ = new QWidget;
    auto* eb = new QVBoxLayout(errorBox_);
    eb->setContentsMargins(0, 30, 0, 0);
    eb->setSpacing(14);
    errorText_ = centred(QX::muted);
    eb->addWidget(errorText_);
    retry_ = new QXButton({}, [this] { reload(); }, true);
    eb->addWidget(retry_);
    eb->addStretch(1);
    body_->addWidget(errorBox_);

    auto* emptyBox = new QWidget;
    auto* mb = new QVBoxLayout(emptyBox);
    mb->setContentsMargins(0, 30, 0, 0);
    emptyText_ = centred(QX::muted);
    mb->addWidget(emptyText_);
    mb->addStretch(1);
    body_->addWidget(emptyBox);

    listBox_ = new QWidget;
    list_ = new QVBoxLayout(listBox_);
    list_->setContentsMargins(0, 0, 0, 0);
    list_->setSpacing(10);
    body_->addWidget(listBox_);
    col->addWidget(bodyHost);
    col->addStretch(1);
    sync();
}

void DevicesScreen::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    if (loaded_) return;
    loaded_ = true;
    reload();
}

void DevicesScreen::reload() {
    spawn(load(QPointer<DevicesScreen>(this), b_), "devices");
}

Task<void> DevicesScreen::load(QPointer<DevicesScreen> self, AccountBinding b) {
    self->loading_ = true;
    self->error_ = nullptr;
    self->sync();
    std::vector<DeviceInfo> list;
    std::exception_ptr failure;
    try {
        if (!b.getDevices) throw std::runtime_error("no session");
        list = co_await b.getDevices();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (failure) self->error_ = failure;  // the previous list stays
    else self->devices_ = std::move(list);
    self->loading_ = false;
    self->rebuildRows();
    self->sync();
}

void DevicesScreen::rebuildRows() {
    // Gone from the screen at once (the keyboard cannot stay on a row about to go), deleted later.
    for (QWidget* r : rows_) {
        r->hide();
        r->deleteLater();
    }
    rows_.clear();
    deletes_.clear();
    lines_.clear();
    const std::int64_t now = (b_.clock ? *b_.clock : Clock::instance()).nowMs();
    const TextLookup lookup = [](const std::string& key) { return std::string(qx::tr(key)); };
    for (std::size_t i = 0; i < devices_.size(); ++i) {
        const DeviceInfo& d = devices_[i];
        auto* content = new QWidget;
        auto* row = new QHBoxLayout(content);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(12);
        row->addWidget(new IconTile(iconOf(deviceIcon(d))), 0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(3);
        auto* nameLine = new QHBoxLayout;
        nameLine->setSpacing(8);
        nameLine->addWidget(new ElidedText(qs(d.deviceName), QX::font(14.5, QFont::Bold), QX::color(QX::text)), 1);
        if (d.isCurrent) nameLine->addWidget(new TintPill(trq("this_device"), QX::accent, QMargins(8, 2, 8, 2)), 0, Qt::AlignVCenter);
        texts->addLayout(nameLine);
        auto* second = plainLabel(qs(deviceSecondLine(d, now, lookup)), QX::font(12), QX::color(QX::muted), true);
        texts->addWidget(second);
        lines_.push_back(second);
        row->addLayout(texts, 1);
        QWidget* del = nullptr;
        if (!d.isCurrent) {
            const int index = static_cast<int>(i);
            del = new Tappable(new IconView(QXIcon::deleteIcon, QX::color(QX::errorText), 22), [this, index] {
                remove(index);
            });
            del->setFixedSize(36, 36);
            setFocusKey(del, qs(d.id));
            AccessibleFacts facts;
            facts.name = [] { return trq("delete"); };
            facts.description = [name = qs(d.deviceName)] { return name; };
            setAccessibleFacts(del, std::move(facts));
            row->addWidget(del, 0, Qt::AlignVCenter);
        }
        deletes_.push_back(del);
        auto* card = new QXCard(content, QMargins(14, 12, 14, 12));
        rows_.push_back(card);
        list_->addWidget(card);
    }
}

void DevicesScreen::sync() {
    count_->setVisible(!loading_);
    count_->setText(countText());
    refresh_->setText(QString());
    refresh_->setActive(!loading_);
    for (QWidget* del : deletes_)
        if (del) del->setEnabled(!deleting_);
    errorText_->setText(trq("load_device_err"));
    retry_->setLabel(trq("retry"));
    emptyText_->setText(trq("no_devices"));
    // The first rule that applies: spinner, error, empty, list.
    QWidget* page = listBox_;
    if (loading_) page = spinner_->parentWidget();
    else if (error_) page = errorBox_;
    else if (devices_.empty()) page = emptyText_->parentWidget();
    body_->setCurrentWidget(page);
}

QString DevicesScreen::countText() const {
    return QString::number(devices_.size()) + QLatin1Char('/') + QString::number(maxDevices_);
}

QWidget* DevicesScreen::deleteButton(int index) const { return deletes_.at(static_cast<std::size_t>(index)); }
QWidget* DevicesScreen::rowOf(int index) const { return rows_.at(static_cast<std::size_t>(index)); }
QString DevicesScreen::rowSecondLine(int index) const { return lines_.at(static_cast<std::size_t>(index))->text(); }

QString DevicesScreen::bodyText() const {
    if (loading_) return {};
    if (error_) return errorText_->text();
    if (devices_.empty()) return emptyText_->text();
    return {};
}

void DevicesScreen::remove(int index) {
    if (deleting_) return;
    spawn(removeTask(QPointer<DevicesScreen>(this), b_, devices_.at(static_cast<std::size_t>(index))),
          "delete device");
}

Task<void> DevicesScreen::removeTask(QPointer<DevicesScreen> self, AccountBinding b, DeviceInfo device) {
    ConfirmSpec spec;
    spec.title = trq("delete_device_q");
    spec.body = qs(trWith("delete_device_body", "{name}", device.deviceName));
    spec.noLabel = trq("cancel");
    spec.yesLabel = trq("delete");
    spec.yesTone = DialogTone::danger;
    spec.radius = 18;
    const bool yes = co_await confirm(self, spec);
    if (!yes || !self || !b.deleteDevice) co_return;
    // The dialog gave the keyboard back to this row's button; the buttons are off while it runs.
    const FocusMemory kept = FocusMemory::of(self->listBox_);
    self->deleting_ = true;
    self->sync();
    std::exception_ptr failure;
    try {
        co_await b.deleteDevice(device.id);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (failure) {
        showQXToast(self, qs(deleteErrorText(failure)), QXToastType::error);
    } else {
        self->devices_ = withoutDevice(std::move(self->devices_), device.id);
        self->rebuildRows();
    }
    self->deleting_ = false;
    self->sync();
    // Back on the same row's button, or its neighbour's once the row went, unless the person went elsewhere.
    QWidget* now = QApplication::focusWidget();
    if (!kept.empty() && (!now || !now->isVisible() || self->isAncestorOf(now)) && !kept.restore(self->listBox_))
        focusFirstControl(self);
}

}  // namespace qx
