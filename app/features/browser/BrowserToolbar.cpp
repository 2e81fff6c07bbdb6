#include "app/features/browser/BrowserToolbar.h"

#include "app/core/browser/BrowserScreenState.h"

#include "base/async/Combinators.h"
#include "app/core/tv/ArrowFocus.h"
#include "app/design/QX.h"
#include "app/features/browser/BrowserParts.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPointer>

namespace qx::browser {

AddressField::AddressField(QWidget* parent) : QWidget(parent) {
    setFixedHeight(kHeight);
    edit_ = new QLineEdit(this);
    edit_->setFrame(false);
    edit_->setPlaceholderText(qtr("browser_hint"));
    edit_->setAccessibleName(qtr("browser_hint"));
    edit_->setFont(QX::font(13.5));
    edit_->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase | Qt::ImhUrlCharactersOnly);
    edit_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; color: #EAF1FF; }"));
    edit_->installEventFilter(this);
    clear_ = new IconButton(QXIcon::close, QString(), [this] {
        edit_->clear();
        emit edited(QString());
        refresh();
    }, {28, 28}, this);
    clear_->setColor(QX::muted);
    clear_->setAccessibleName(qtr("clear"));
    // Shown only while the field has focus: Tab would take it there and hide it at once.
    clear_->setFocusPolicy(Qt::NoFocus);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(36, 0, 6, 0);
    row->setSpacing(4);
    row->addWidget(edit_, 1);
    row->addWidget(clear_);
    connect(edit_, &QLineEdit::returnPressed, this, [this] { emit submitted(edit_->text()); });
    connect(edit_, &QLineEdit::textEdited, this, [this](const QString& t) {
        emit edited(t);
        refresh();
    });
    refresh();
}

void AddressField::refresh() { clear_->setVisible(edit_->hasFocus() && !edit_->text().isEmpty()); }

bool AddressField::eventFilter(QObject* watched, QEvent* e) {
    if (watched == edit_) {
        if (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut) {
            refresh();
            emit focusChanged();
        }
        if (e->type() == QEvent::MouseButtonRelease) {
            // A click into the field selects all of it (after the line edit placed its cursor).
            Clock::instance().post([e = QPointer<QLineEdit>(edit_)] {
                if (e) e->selectAll();
            });
        }
    }
    return QWidget::eventFilter(watched, e);
}

void AddressField::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool focused = edit_->hasFocus();
    p.setPen(QPen(focused ? QX::withOpacity(QX::accent, 0.7) : QX::color(QX::hairline), 1));
    p.setBrush(QX::color(QX::surface));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kHeight / 2.0, kHeight / 2.0);
    drawIcon(p, QRectF(10, (height() - 18) / 2.0, 18, 18), QXIcon::lock, QX::color(QX::muted), 15);
}

BrowserToolbar::BrowserToolbar(BrowserScreenState& state, QWidget* parent) : QWidget(parent), state_(state) {
    back_ = new IconButton(QXIcon::arrowBack, qtr("a11y_back"), [this] { state_.goBack(); }, {36, 36}, this);
    forward_ = new IconButton(QXIcon::arrowForward, qtr("browser_forward"), [this] { state_.goForward(); }, {36, 36}, this);
    reload_ = new IconButton(QXIcon::refresh, qtr("browser_reload"), [this] { state_.reload(); }, {36, 36}, this);
    home_ = new IconButton(QXIcon::home, qtr("browser_home"), [this] { state_._goHome(); }, {36, 36}, this);
    address_ = new AddressField(this);
    downloads_ = new IconButton(QXIcon::download, qtr("dl_title"), [this] { state_._openDownloads(); }, {38, 36}, this);
    video_ = new IconButton(QXIcon::movie, qtr("vd_download"), [this] { spawn(state_._downloadCurrentVideo(), "browser video"); },
                            {36, 36}, this);
    video_->setColor(QX::accent);
    more_ = new IconButton(QXIcon::moreVert, qtr("browser_more"), [this] { showMore(); }, {36, 36}, this);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 6, 8, 6);
    row->setSpacing(2);
    for (QWidget* w : {static_cast<QWidget*>(back_), static_cast<QWidget*>(forward_), static_cast<QWidget*>(reload_),
                       static_cast<QWidget*>(home_)})
        row->addWidget(w);
    row->addSpacing(6);
    row->addWidget(address_, 1);
    row->addSpacing(6);
    row->addWidget(downloads_);
    row->addWidget(video_);
    row->addWidget(more_);
    ArrowFocus::install(this, Qt::Horizontal);
    connect(address_, &AddressField::submitted, this, [this](const QString& t) { state_._go(t.toStdString()); });
    connect(address_, &AddressField::edited, this, [this](const QString& t) {
        state_.setAddr(t.toStdString());
        sync();
    });
    connect(address_, &AddressField::focusChanged, this, [this] { sync(); });
}

void BrowserToolbar::sync() {
    const Tab* t = state_.selected();
    back_->setActive(t && t->canBack);
    forward_->setActive(t && t->canFwd);
    reload_->setActive(t && t->navigated);
    video_->setVisible(t && !t->media.empty());
    downloads_->setBadge(state_.downloads().activeCount());
    address_->refresh();
    update();
}

void BrowserToolbar::showAddress() {
    const QString text = QString::fromStdString(state_.addr());
    if (address_->edit()->text() != text) address_->edit()->setText(text);
    address_->refresh();
}

void BrowserToolbar::focusAddress(bool selectAll) {
    address_->edit()->setFocus(Qt::ShortcutFocusReason);
    if (selectAll) address_->edit()->selectAll();
}

void BrowserToolbar::unfocusAddress() { address_->edit()->clearFocus(); }

std::vector<std::pair<QString, QString>> BrowserToolbar::moreEntries() const {
    return {{QStringLiteral("vid"), qtr("vd_download")}, {QStringLiteral("src"), qtr("browser_view_source")}};
}

void BrowserToolbar::chooseMore(const QString& value) {
    if (value == QLatin1String("vid")) spawn(state_._downloadCurrentVideo(), "browser video");
    if (value == QLatin1String("src")) state_._viewSource();
}

void BrowserToolbar::showMore() {
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const auto& [value, label] : moreEntries()) {
        QAction* a = menu->addAction(label);
        a->setData(value);
    }
    connect(menu, &QMenu::triggered, this, [this](QAction* a) { chooseMore(a->data().toString()); });
    menu->popup(more_->mapToGlobal(QPoint(0, more_->height())));
}

void BrowserToolbar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QX::color(QX::background));
    p.fillRect(QRectF(0, height() - 1, width(), 1), QX::color(QX::hairline));
}

}  // namespace qx::browser
