#include "app/features/browser/BrowserScreen.h"

#include "app/core/browser/BrowserScreenState.h"
#include "app/features/browser/OpenBrowser.h"

#include "base/async/Combinators.h"
#include "app/core/desktop/WinDesktop.h"
#include "app/core/download/HttpClient.h"
#include "app/core/state/AppScope.h"
#include "app/design/ConfirmDialog.h"
#include "app/design/Navigator.h"
#include "app/design/QX.h"
#include "app/design/QXToast.h"
#include "app/features/browser/BrowserPanels.h"
#include "app/features/browser/BrowserParts.h"
#include "app/features/browser/BrowserTitleBar.h"
#include "app/features/browser/BrowserToolbar.h"
#include "app/features/browser/DownloadsPage.h"
#include "platform/ports/PluginRegistrar.h"

#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcut>
#include <QVBoxLayout>

namespace qx {

using namespace browser;

namespace {

constexpr std::int64_t kImageLimitMs = 30'000;
constexpr std::int64_t kImageMaxBytes = 32 * 1024 * 1024;

Task<std::optional<QByteArray>> getImage(HttpClient* http, std::string url) {
    HttpResult r = co_await http->get(std::move(url), {}, kImageLimitMs, kImageMaxBytes);
    if (!r.answered || r.status != 200) co_return std::nullopt;
    co_return r.body;
}

// A download the page did not get to start by itself: the name it would be
// saved under, the page's host, and a yes or no over the page.
Task<bool> askDownload(QPointer<QWidget> page, std::string name, std::string host) {
    if (!page) co_return false;
    ConfirmSpec spec;
    spec.title = QString::fromStdString(name);
    spec.body = qtr("dl_ask");
    if (!host.empty()) spec.lines.push_back(QString::fromStdString(host));
    spec.noLabel = qtr("cancel");
    spec.yesLabel = qtr("dl_allow");
    spec.focusNo = true;
    const bool yes = co_await confirm(page, spec);
    co_return yes;
}

bool inside(const QObject* o, const QWidget* page) {
    for (auto* w = qobject_cast<const QWidget*>(o); w; w = w->parentWidget())
        if (w == page) return true;
    return false;
}

}  // namespace

class BrowserScreen::Surface final : public BrowserSurface {
public:
    explicit Surface(BrowserScreen& page) : p_(page) {}
    void redraw() override {
        p_.sync();
        p_.update();
    }
    void addressChanged() override { p_.toolbar_->showAddress(); }
    void focusAddress(bool selectAll) override { p_.focusAddress(selectAll); }
    void unfocusAddress() override {
        p_.toolbar_->unfocusAddress();
        p_.setFocus(Qt::OtherFocusReason);
    }
    void snack(const std::string& text, std::int64_t ms, const std::string& actionLabel,
               std::function<void()> action) override {
        p_.snack_->show(QString::fromStdString(text), ms, QString::fromStdString(actionLabel), std::move(action));
    }
    void downloadToast(const std::string& title, const std::string& subtitle, const std::string& actionLabel,
                       std::function<void()> action) override {
        showQXDownloadToast(&p_, QString::fromStdString(title), QString::fromStdString(subtitle),
                            QString::fromStdString(actionLabel), std::move(action));
    }
    void showHitMenu(const HitMenu& menu, std::function<void()> onClosed) override {
        if (p_.sheet_) p_.sheet_->dismiss();
        p_.sheet_ = new HitMenuSheet(&p_, *p_.state_, menu, std::move(onClosed));
    }
    void removePage() override { p_.removePage(); }
    void releaseView(WebViewController& view) override {
        if (QWidget* w = view.widget()) w->hide();
    }
    void afterNextFrame(std::function<void()> fn) override {
        p_.nextFrame_.push_back(std::move(fn));
        p_.update();
    }

    // A back request: the page answers it and leaves only when the state says so.
    static Task<void> answerBack(QPointer<BrowserScreen> page) {
        if (!page) co_return;
        const bool leave = co_await page->state_->_onBack();
        if (leave && page) page->removePage();
    }

private:
    BrowserScreen& p_;
};

BrowserDeps BrowserScreen::fillDeps(BrowserDeps d) {
    auto& registrar = PluginRegistrar::instance();
    if (!d.webView) d.webView = registrar.find<WebView>(plugin_names::kWebView);
    if (!d.window) d.window = registrar.find<WindowManager>(plugin_names::kWindowManager);
    if (!d.fullTitleBar) d.fullTitleBar = [](TitleBarStyle s) { WinDesktop::instance().setFullTitleBar(s); };
    if (!d.clipboard) d.clipboard = registrar.find<Clipboard>(plugin_names::kClipboardImage);
    if (!d.app) {
        // Borrowed at each use: the application state above this page, if any.
        const QPointer<BrowserScreen> self(this);
        d.app = [self]() -> std::shared_ptr<AppLink> {
            AppState* s = self ? AppScope::maybeOf(self) : nullptr;
            return s ? std::make_shared<AppStateLink>(*s) : nullptr;
        };
    }
    if (!d.confirmDownload) {
        const QPointer<QWidget> self(this);
        d.confirmDownload = [self](std::string name, std::string host) {
            return askDownload(self, std::move(name), std::move(host));
        };
    }
    if (!d.httpGet) {
        http_ = std::make_unique<HttpClient>(d.clock ? *d.clock : Clock::instance());
        HttpClient* http = http_.get();
        d.httpGet = [http](std::string url) { return getImage(http, std::move(url)); };
    }
    return d;
}

BrowserScreen::BrowserScreen(QWidget* parent) : BrowserScreen(BrowserDeps{}, parent) {}

BrowserScreen::BrowserScreen(BrowserDeps deps, QWidget* parent) : QWidget(parent), surface_(std::make_unique<Surface>(*this)) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    state_ = std::make_unique<BrowserScreenState>(fillDeps(std::move(deps)), *surface_);

    titleBar_ = new BrowserTitleBar(*state_, this);
    toolbar_ = new BrowserToolbar(*state_, this);
    banner_ = new VpnBanner(*state_, this);
    loadBar_ = new LoadBar(2.5, QX::accent, this);
    tabArea_ = new QWidget(this);
    newTab_ = new NewTabPage(*state_, [this] { focusAddress(true); }, tabArea_);
    spinner_ = new Spinner(34, QX::accent, tabArea_);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(titleBar_);
    col->addWidget(toolbar_);
    col->addWidget(banner_);
    col->addWidget(loadBar_);
    col->addWidget(tabArea_, 1);
    snack_ = new Snack(this);
    tabArea_->installEventFilter(this);
    qApp->installEventFilter(this);  // the mouse's back and forward buttons inside this page
    installShortcuts();

    // The navigator never removes the page itself: a back request is answered here.
    Navigator::setBackHandler(this, [self = QPointer<BrowserScreen>(this)] {
        spawn(Surface::answerBack(self), "browser back");
        return true;
    });
    if (auto app = state_->app()) {
        appLink_ = app;
        const QPointer<BrowserScreen> self(this);
        appListener_ = appLink_->listen([self] {
            if (self) self->sync();
        });
    }
    // The downloads badge follows the download manager.
    const QPointer<BrowserScreen> self(this);
    filesListener_ = state_->downloads().changed().connect([self] {
        if (self) self->toolbar_->sync();
    });
    state_->open();
    sync();
}

BrowserScreen::~BrowserScreen() {
    qApp->removeEventFilter(this);
    if (appLink_) appLink_->unlisten(appListener_);
    state_->downloads().changed().disconnect(filesListener_);
    state_.reset();  // the views go before their widgets' parent
}

void BrowserScreen::installShortcuts() {
    auto key = [this](QKeySequence seq, std::function<void()> fn) {
        auto* s = new QShortcut(seq, this);
        s->setContext(Qt::WidgetWithChildrenShortcut);
        connect(s, &QShortcut::activated, this, std::move(fn));
    };
    key(QKeySequence(Qt::CTRL | Qt::Key_T), [this] { state_->_newTab(); });
    key(QKeySequence(Qt::CTRL | Qt::Key_W), [this] {
        if (Tab* t = state_->selected()) state_->_closeTab(t->id);
    });
    key(QKeySequence(Qt::CTRL | Qt::Key_L), [this] { focusAddress(true); });
    key(QKeySequence(Qt::CTRL | Qt::Key_R), [this] { state_->reload(); });
    key(QKeySequence(Qt::Key_F5), [this] { state_->reload(); });
    key(QKeySequence(Qt::CTRL | Qt::Key_U), [this] { state_->_viewSource(); });
    key(QKeySequence(Qt::ALT | Qt::Key_Left), [this] { state_->goBack(); });
    key(QKeySequence(Qt::ALT | Qt::Key_Right), [this] { state_->goForward(); });
}

bool BrowserScreen::eventFilter(QObject* watched, QEvent* e) {
    if (watched == tabArea_ && e->type() == QEvent::Resize) layoutTabs();
    const bool press = e->type() == QEvent::MouseButtonPress;
    if ((press || e->type() == QEvent::MouseButtonRelease) && inside(watched, this)) {
        auto* m = static_cast<QMouseEvent*>(e);
        const Qt::MouseButton b = m->button();
        if (b == Qt::BackButton || b == Qt::ForwardButton) {
            // Pressed alone: back or forward in the selected tab; both halves are ours.
            if (press && m->buttons() == Qt::BackButton) state_->goBack();
            if (press && m->buttons() == Qt::ForwardButton) state_->goForward();
            return true;
        }
    }
    return QWidget::eventFilter(watched, e);
}

void BrowserScreen::showEvent(QShowEvent*) {
    if (shownOnce_) return;
    shownOnce_ = true;
    setFocus(Qt::OtherFocusReason);  // the shortcuts work from the start
}

void BrowserScreen::resizeEvent(QResizeEvent*) {
    snack_->place();
    layoutTabs();
}

void BrowserScreen::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QX::color(QX::background));
    if (!nextFrame_.empty()) {
        auto fns = std::move(nextFrame_);
        nextFrame_.clear();
        for (auto& fn : fns) Clock::instance().post(std::move(fn));
    }
}

void BrowserScreen::sync() {
    if (syncing_ || !state_) return;
    syncing_ = true;
    titleBar_->sync();
    toolbar_->sync();
    banner_->setVisible(state_->vpnBannerShown());
    banner_->sync();
    const Tab* t = state_->selected();
    loadBar_->setVisible(t && t->loading);
    if (t) loadBar_->setValue(t->progress == 0 ? -1 : t->progress);
    newTab_->sync();
    layoutTabs();
    syncing_ = false;
}

void BrowserScreen::layoutTabs() {
    if (!state_) return;
    const QRect area = tabArea_->rect();
    const bool ready = state_->booted() && !state_->tabs().empty();
    spinner_->setVisible(!ready);
    spinner_->move(area.center() - QPoint(spinner_->width() / 2, spinner_->height() / 2));
    for (const auto& tab : state_->tabs().tabs()) {
        WebViewController* c = state_->_buildTab(*tab);
        QWidget* w = c ? c->widget() : nullptr;
        if (w) {
            if (w->parentWidget() != tabArea_) w->setParent(tabArea_);
            const bool selected = tab.get() == state_->selected();
            w->setGeometry(selected ? area : area.translated(-kHiddenOffset, 0));
            w->show();
        }
    }
    const Tab* t = state_->selected();
    const bool downloads = state_->downloadsOpen();
    newTab_->setVisible(ready && t && !t->navigated && !downloads);
    newTab_->setGeometry(area);
    newTab_->raise();
    if (downloads && !downloads_) {
        downloads_ = new DownloadsPage(*state_, tabArea_);
    } else if (!downloads && downloads_) {
        downloads_->hide();
        downloads_->deleteLater();  // the page keeps no state of its own
        downloads_ = nullptr;
    }
    if (downloads_) {
        downloads_->setGeometry(area);
        downloads_->show();
        downloads_->raise();
    }
    spinner_->raise();
}

// ---- what the state asks ----

void BrowserScreen::focusAddress(bool selectAll) { toolbar_->focusAddress(selectAll); }

HitMenuSheet* BrowserScreen::hitMenu() const { return sheet_.data(); }

void BrowserScreen::removePage() {
    // Later, never from inside a handler of one of this page's own widgets.
    const QPointer<BrowserScreen> self(this);
    Clock::instance().post([self] {
        if (!self) return;
        if (self->onRemove_) return self->onRemove_();
        if (Navigator* nav = Navigator::of(self); nav && nav->remove(self)) return;
        self->hide();
        self->deleteLater();
    });
}

// ---- entry ----

void openBrowser(QWidget* context) {
    Navigator* nav = Navigator::of(context);
    auto* page = new BrowserScreen();
    if (!nav) {
        page->setAttribute(Qt::WA_DeleteOnClose);
        page->show();
        return;
    }
    // Unnamed route: the page reports its own screen view ("browser").
    nav->push(page, RouteInfo{"", true});
}

Task<bool> confirmOpenDownloaded(std::string name) {
    QWidget* window = QApplication::activeWindow();
    if (!window) {
        const auto tops = QApplication::topLevelWidgets();
        for (QWidget* w : tops)
            if (w->isVisible()) window = w;
    }
    if (!window) co_return false;
    ConfirmSpec spec;
    spec.title = QString::fromStdString(name);
    spec.noLabel = qtr("cancel");
    spec.yesLabel = qtr("dl_open");
    spec.yesTone = DialogTone::danger;
    spec.focusNo = true;
    const bool yes = co_await confirm(window, spec);
    co_return yes;
}

}  // namespace qx
