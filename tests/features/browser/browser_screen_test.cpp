// The browser page's widgets over the fake web view, offscreen: the tab strip
// and its chips, the toolbar and address field, the shortcuts and mouse
// buttons, the banner and new-tab page, the long-press sheet and the
// downloads page.
#include "app/core/browser/ChipLayout.h"
#include "base/async/Combinators.h"
#include "app/core/i18n/Languages.h"
#include "app/core/i18n/Translate.h"
#include "app/design/NetworkImage.h"
#include "app/features/browser/BrowserPanels.h"
#include "app/features/browser/BrowserParts.h"
#include "app/core/browser/BrowserScreenState.h"
#include "app/features/browser/BrowserScreen.h"
#include "app/design/Logo.h"
#include "app/design/QX.h"
#include "app/features/browser/BrowserTitleBar.h"
#include "app/features/browser/BrowserToolbar.h"
#include "app/features/browser/DownloadsPage.h"
#include "sim/clock/VirtualClock.h"
#include "app/core/desktop/WinDesktop.h"
#include "sim/fakes/FakeClipboard.h"
#include "sim/fakes/FakeDisplayList.h"
#include "sim/fakes/FakeTray.h"
#include "sim/fakes/FakeWebView.h"
#include "sim/fakes/FakeWindowManager.h"
#include "sim/fakes/TempDownloads.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QShortcut>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qx {
namespace {

using browser::BrowserDeps;
using browser::IconButton;
using browser::TabChip;

struct App final : browser::AppLink {
    VpnConn c = VpnConn::off;
    bool ab = true;
    VpnConn conn() const override { return c; }
    int gen() const override { return 0; }
    std::string browserHome() const override { return {}; }
    bool adBlock() const override { return ab; }
    bool canUseAdBlock() const override { return true; }
    std::vector<std::string> adblockUrls() const override { return {"ads."}; }
    void beginConnecting() override {}
    Task<std::optional<ServerModel>> pickBestServer() override { return never(); }
    static Task<std::optional<ServerModel>> never() { co_return std::nullopt; }
    bool connectStillWanted(int) override { return false; }
    void connect(ServerModel) override {}
    void abortConnecting(std::string) override {}
    std::uint64_t listen(std::function<void()> fn) override {
        onChange = std::move(fn);
        return 1;
    }
    void unlisten(std::uint64_t) override { onChange = nullptr; }
    std::function<void()> onChange;
};

void click(QWidget* w, QPointF at, Qt::MouseButton b = Qt::LeftButton) {
    const QPointer<QWidget> target(w);
    const QPointF global = w->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, b, b, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, b, Qt::NoButton, Qt::NoModifier);
    if (target && target->isVisible()) QApplication::sendEvent(w, &release);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

class BrowserScreenTest : public ::testing::Test {
protected:
    sim::ScopedVirtualClock clock;
    sim::FakeWebView web;
    sim::FakeWindowManager wm;
    sim::FakeClipboard clip;
    std::shared_ptr<App> app = std::make_shared<App>();
    sim::TempDownloads dl;
    std::unique_ptr<BrowserScreen> screen;
    int removed = 0;
    std::function<void(TitleBarStyle)> titleBarTold;  // empty: the process-wide desktop shell

    void SetUp() override {
        setGLang("en");
        web.createAtOnce = true;
    }
    void TearDown() override {
        screen.reset();
        clock->runPending();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    void make(int width = 1000) {
        BrowserDeps d;
        d.webView = &web;
        d.window = &wm;
        d.clipboard = &clip;
        d.downloads = dl.files.get();
        d.videos = dl.videos.get();
        auto a = app;
        d.app = [a]() -> std::shared_ptr<browser::AppLink> { return a; };
        d.diag = [](const std::string&) {};
        d.logScreen = [](const std::string&) {};
        d.logConnectTap = [](const std::string&) {};
        d.httpGet = [](std::string) -> Task<std::optional<QByteArray>> { return none(); };
        if (titleBarTold) d.fullTitleBar = titleBarTold;
        screen = std::make_unique<BrowserScreen>(d);
        screen->setOnRemove([this] { ++removed; });
        screen->resize(width, 700);
        screen->show();
        clock->runPending();
        QApplication::processEvents();
    }
    static Task<std::optional<QByteArray>> none() { co_return std::nullopt; }
    browser::BrowserScreenState& st() { return screen->state(); }
    sim::FakeWebViewController& view(int index) {
        auto* c = st().tabs().tabs().at(static_cast<std::size_t>(index))->controller;
        return *static_cast<sim::FakeWebViewController*>(c);
    }
    QShortcut* shortcut(QKeySequence seq) {
        for (auto* s : screen->findChildren<QShortcut*>())
            if (s->key() == seq) return s;
        return nullptr;
    }
    void press(QKeySequence seq) {
        QShortcut* s = shortcut(seq);
        ASSERT_NE(s, nullptr) << seq.toString().toStdString();
        emit s->activated();
        clock->runPending();
    }
};

TEST_F(BrowserScreenTest, ChipsFollowTheWidthOfTheStrip) {
    make(1000);
    for (int i = 0; i < 2; ++i) st()._newTab(std::string("https://t" + std::to_string(i) + ".test/"));
    view(1).spec.events.onLoadStart(std::string("https://t0.test/"));
    auto* bar = screen->titleBar();
    ASSERT_EQ(bar->chips().size(), 3u);
    EXPECT_EQ(bar->chipWidth(), 210);
    EXPECT_FALSE(bar->scrolls());
    for (auto* c : bar->chips()) {
        EXPECT_TRUE(c->showsLabel());
        EXPECT_TRUE(c->showsClose());
        EXPECT_EQ(c->width(), 206);
    }
    EXPECT_EQ(bar->chips()[0]->label(), browser::qtr("browser_new_tab"));
    EXPECT_EQ(bar->chips()[1]->label(), QStringLiteral("https://t0.test/"));
    for (int i = 0; i < 20; ++i) st()._newTab();
    ASSERT_EQ(bar->chips().size(), 15u);
    EXPECT_EQ(bar->chipWidth(), browser::ChipStrip::kMinChip);
    EXPECT_TRUE(bar->scrolls());
    for (auto* c : bar->chips()) {
        EXPECT_FALSE(c->showsLabel());
        EXPECT_EQ(c->showsClose(), c->selected());
    }
}

TEST_F(BrowserScreenTest, TheTitleBarShowsTheLogoAsset) {
    make(1000);
    const QImage bar = screen->titleBar()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage logo = qx::logoPixmap(20).toImage().convertToFormat(QImage::Format_ARGB32);
    const int top = (browser::BrowserTitleBar::kHeight - 20) / 2;
    for (QPoint pt : {QPoint(10, 10), QPoint(5, 9), QPoint(9, 4), QPoint(15, 15)}) {
        const QRgb got = bar.pixel(14 + pt.x(), top + pt.y()), want = logo.pixel(pt);
        EXPECT_NEAR(qRed(got), qRed(want), 24) << pt.x() << "," << pt.y();
        EXPECT_NEAR(qGreen(got), qGreen(want), 24) << pt.x() << "," << pt.y();
        EXPECT_NEAR(qBlue(got), qBlue(want), 24) << pt.x() << "," << pt.y();
    }
}

TEST_F(BrowserScreenTest, ChipClicksSelectCloseAndDropReorders) {
    make();
    st()._newTab(std::string("https://a.test/"));
    st()._newTab(std::string("https://b.test/"));
    auto chips = screen->titleBar()->chips();
    click(chips[0], QPointF(40, 17));
    EXPECT_EQ(st().tabs().current(), 0);
    const int idB = st().tabs().tabs()[2]->id;
    click(screen->titleBar()->chips()[2], QPointF(40, 17), Qt::MiddleButton);
    EXPECT_EQ(st().tabs().indexOf(idB), -1);
    // The close mark of a chip closes that tab.
    auto* c1 = screen->titleBar()->chips()[1];
    const int idA = st().tabs().tabs()[1]->id;
    click(c1, QPointF(c1->width() - 16, 17));
    EXPECT_EQ(st().tabs().indexOf(idA), -1);
    // Drop a chip's index on another chip.
    st()._newTab(std::string("https://c.test/"));
    const int first = st().tabs().tabs()[0]->id;
    auto* target = screen->titleBar()->chips()[1];
    QMimeData mime;
    mime.setData(QStringLiteral("application/x-quorvex-tab-index"), "0");
    QDragEnterEvent enter(QPoint(5, 5), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    enter.setAccepted(false);
    QApplication::sendEvent(target, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    EXPECT_EQ(st().tabs().tabs()[1]->id, first);
    // A chip does not take its own index.
    mime.setData(QStringLiteral("application/x-quorvex-tab-index"), "1");
    QDragEnterEvent own(QPoint(5, 5), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    own.setAccepted(false);
    QApplication::sendEvent(screen->titleBar()->chips()[1], &own);
    EXPECT_FALSE(own.isAccepted());
}

TEST_F(BrowserScreenTest, ABrokenFaviconShowsTheGlobe) {
    ImageCache::instance().setFetch([](QUrl) -> Task<std::optional<QByteArray>> { return none(); });
    make();
    auto& v = view(0);
    v.spec.events.onLoadStart(std::string("https://a.test/"));
    EXPECT_EQ(screen->titleBar()->chips()[0]->iconKind(), QStringLiteral("loading"));
    v.jsResult = R"("https://a.test/broken.png")";
    v.spec.events.onLoadStop(std::string("https://a.test/"));
    clock->runPending();
    EXPECT_EQ(st().selected()->favicon, "https://a.test/broken.png");
    screen->titleBar()->chips()[0]->repaint();
    clock->runPending();
    EXPECT_EQ(ImageCache::instance().state(QUrl("https://a.test/broken.png")), ImageCache::State::failed);
    EXPECT_EQ(screen->titleBar()->chips()[0]->iconKind(), QStringLiteral("globe"));
    ImageCache::instance().setFetch({});
    ImageCache::instance().clear();
}

TEST_F(BrowserScreenTest, ToolbarButtonsAndTheAddressField) {
    make();
    auto* bar = screen->toolbar();
    auto& v = view(0);
    EXPECT_FALSE(bar->backButton()->active());
    bar->backButton()->click();
    bar->reloadButton()->click();
    clock->runPending();
    EXPECT_EQ(v.count("goBack"), 0);  // a disabled button does nothing
    EXPECT_EQ(v.count("reload"), 0);
    EXPECT_EQ(bar->backButton()->cursor().shape(), Qt::ArrowCursor);
    QLineEdit* edit = bar->address()->edit();
    edit->setText(QStringLiteral("example.com"));
    emit edit->returnPressed();
    clock->runPending();
    EXPECT_EQ(v.url, "https://example.com");
    EXPECT_TRUE(st().selected()->navigated);
    v.back = true;
    v.spec.events.onLoadStop(std::string("https://example.com/"));
    clock->runPending();
    EXPECT_TRUE(bar->backButton()->active());
    bar->backButton()->click();
    bar->reloadButton()->click();
    clock->runPending();
    EXPECT_EQ(v.count("goBack"), 1);
    EXPECT_EQ(v.count("reload"), 1);
    EXPECT_EQ(edit->text(), QStringLiteral("https://example.com/"));
    // The video button only while the tab has media; the more menu always offers both entries.
    EXPECT_TRUE(bar->videoButton()->isHidden());
    v.spec.events.onConsoleMessage({"QXVID https://cdn.test/a.m3u8", 0});
    EXPECT_FALSE(bar->videoButton()->isHidden());
    ASSERT_EQ(bar->moreEntries().size(), 2u);
    EXPECT_EQ(bar->moreEntries()[0].first, QStringLiteral("vid"));
    EXPECT_EQ(bar->moreEntries()[1].first, QStringLiteral("src"));
    bar->chooseMore(QStringLiteral("src"));
    EXPECT_EQ(st().selected()->initialUrl, "view-source:https://example.com/");
}

// The toolbar from the keyboard: Tab passes over the buttons that cannot act, Enter or Space press
// the others, Left and Right move along the bar, Enter in the address field goes there.
TEST_F(BrowserScreenTest, TheToolbarByKeyboard) {
    make();
    screen->activateWindow();
    QApplication::setActiveWindow(screen.get());
    QApplication::processEvents();
    auto* bar = screen->toolbar();
    auto& v = view(0);
    auto key = [](int k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QWidget* to = QApplication::focusWidget();
        ASSERT_NE(to, nullptr);
        QKeyEvent e(QEvent::KeyPress, k, mods);
        QApplication::sendEvent(to, &e);
    };
    QLineEdit* edit = bar->address()->edit();
    edit->setFocus(Qt::TabFocusReason);
    key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), bar->homeButton()) << "back, forward and reload cannot act yet";
    EXPECT_TRUE(bar->homeButton()->showsFocusRing());
    key(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), edit);
    key(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), bar->downloadsButton()) << "the clear mark is no stop";
    key(Qt::Key_Right);
    EXPECT_EQ(QApplication::focusWidget(), bar->moreButton()) << "the hidden video button is passed over";
    key(Qt::Key_Left);
    EXPECT_EQ(QApplication::focusWidget(), bar->downloadsButton());
    bar->homeButton()->setFocus(Qt::TabFocusReason);
    key(Qt::Key_Return);
    clock->runPending();
    EXPECT_FALSE(v.url.empty()) << "home loaded";
    EXPECT_TRUE(st().selected()->navigated);
    edit->setFocus(Qt::TabFocusReason);
    edit->setText(QStringLiteral("example.org"));
    key(Qt::Key_Return);
    clock->runPending();
    EXPECT_EQ(v.url, "https://example.org");
    v.back = true;
    v.spec.events.onLoadStop(std::string("https://example.org/"));
    clock->runPending();
    bar->backButton()->setFocus(Qt::TabFocusReason);
    key(Qt::Key_Space);
    clock->runPending();
    EXPECT_EQ(v.count("goBack"), 1) << "an active back button presses from the keyboard";
}

TEST_F(BrowserScreenTest, ShortcutsAndMouseButtons) {
    make();
    press(QKeySequence(Qt::CTRL | Qt::Key_T));
    EXPECT_EQ(st().tabs().size(), 2);
    auto& v = view(1);
    press(QKeySequence(Qt::CTRL | Qt::Key_R));
    press(QKeySequence(Qt::Key_F5));
    press(QKeySequence(Qt::ALT | Qt::Key_Left));
    press(QKeySequence(Qt::ALT | Qt::Key_Right));
    EXPECT_EQ(v.count("reload"), 2);
    EXPECT_EQ(v.count("goBack"), 1);
    EXPECT_EQ(v.count("goForward"), 1);
    QMouseEvent back(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::BackButton, Qt::BackButton,
                     Qt::NoModifier);
    QApplication::sendEvent(screen->tabArea(), &back);
    EXPECT_EQ(v.count("goBack"), 2);
    press(QKeySequence(Qt::CTRL | Qt::Key_W));
    EXPECT_EQ(st().tabs().size(), 1);
    press(QKeySequence(Qt::CTRL | Qt::Key_W));  // the last tab: the browser is left
    clock->runPending();
    EXPECT_EQ(removed, 1);
    ASSERT_NE(shortcut(QKeySequence(Qt::CTRL | Qt::Key_L)), nullptr);
    ASSERT_NE(shortcut(QKeySequence(Qt::CTRL | Qt::Key_U)), nullptr);
}

TEST_F(BrowserScreenTest, BannerAndNewTabPageFollowTheApplicationState) {
    make();
    EXPECT_TRUE(screen->vpnBanner()->isVisibleTo(screen.get()));
    EXPECT_FALSE(screen->vpnBanner()->connecting());
    EXPECT_TRUE(screen->newTabPage()->isVisibleTo(screen.get()));
    EXPECT_EQ(screen->newTabPage()->adBlockLine(), QStringLiteral("on"));
    EXPECT_TRUE(screen->newTabPage()->showsVpnPrompt());
    app->c = VpnConn::connecting;
    app->onChange();
    EXPECT_TRUE(screen->vpnBanner()->connecting());
    app->c = VpnConn::on;
    app->ab = false;
    app->onChange();
    EXPECT_FALSE(screen->vpnBanner()->isVisibleTo(screen.get()));
    EXPECT_EQ(screen->newTabPage()->adBlockLine(), QStringLiteral("hint"));
    EXPECT_FALSE(screen->newTabPage()->showsVpnPrompt());
    st()._go("example.com");
    EXPECT_FALSE(screen->newTabPage()->isVisibleTo(screen.get()));
}

TEST_F(BrowserScreenTest, LongPressSheetEntriesAndClosing) {
    make();
    auto& v = view(0);
    v.spec.events.onLongPressHitTestResult({HitTestResult::Kind::link, "https://x.test/a"});
    ASSERT_NE(screen->hitMenu(), nullptr);
    auto* sheet = screen->hitMenu();
    ASSERT_EQ(sheet->entries().size(), 2u);
    EXPECT_EQ(sheet->entries()[0].key, QStringLiteral("browser_open_newtab"));
    EXPECT_EQ(sheet->headline(), QStringLiteral("https://x.test/a"));
    sheet->choose(1);  // copy the link
    clock->runPending();
    EXPECT_EQ(clip.text, "https://x.test/a");
    EXPECT_EQ(v.calls().back().method, "clearFocus");  // closing cleared the selection and focus
    v.spec.events.onLongPressHitTestResult({HitTestResult::Kind::image, "https://x.test/i.png"});
    sheet = screen->hitMenu();
    ASSERT_EQ(sheet->entries().size(), 3u);
    sheet->choose(0);
    EXPECT_EQ(st().tabs().size(), 2);
    EXPECT_EQ(st().selected()->initialUrl, "https://x.test/i.png");
}

// A share that is not known sweeps across the bar instead of standing at a made-up value.
TEST_F(BrowserScreenTest, ADownloadRowOfUnknownShareSweepsWhileShown) {
    auto accentAt = [](const QImage& img, int x, int y) {
        const QRgb c = img.pixel(x, y);
        return qGreen(c) > 150 && qRed(c) < 90;
    };
    auto barPixels = [&](QWidget& row) {
        const QImage img = row.grab().toImage().convertToFormat(QImage::Format_ARGB32);
        std::vector<bool> out;
        for (int x = 56; x < row.width() - 60; x += 4) out.push_back(accentAt(img, x, 34 + 2));
        return out;
    };
    browser::DownloadRow unknown(QXIcon::file, QX::muted, QStringLiteral("big.iso"), QStringLiteral("1.0 MB"),
                                 QX::muted, -1, true, 4, {});
    unknown.resize(600, 72);
    EXPECT_TRUE(unknown.indeterminate());
    EXPECT_FALSE(unknown.sweeping()) << "not before it is shown";
    unknown.show();
    EXPECT_TRUE(unknown.sweeping());
    const std::vector<bool> a = barPixels(unknown);
    clock->advance(400);
    const std::vector<bool> b = barPixels(unknown);
    EXPECT_NE(a, b) << "the segment moves";
    const auto lit = std::count(b.begin(), b.end(), true);
    EXPECT_GT(lit, 0);
    EXPECT_LT(lit, static_cast<long>(b.size()) / 2) << "a segment, not a filled share";
    unknown.hide();
    EXPECT_FALSE(unknown.sweeping());

    browser::DownloadRow known(QXIcon::file, QX::muted, QStringLiteral("a.zip"), QStringLiteral("1.0 MB"), QX::muted,
                               0.5, true, 4, {});
    known.resize(600, 72);
    known.show();
    EXPECT_FALSE(known.indeterminate());
    const std::vector<bool> half = barPixels(known);
    EXPECT_TRUE(half.front());
    EXPECT_FALSE(half.back());
    known.hide();
}

TEST_F(BrowserScreenTest, DownloadsPageListsBothOwners) {
    QDir().mkpath(dl.tmp.filePath("Downloads"));
    QFile f(dl.tmp.filePath("Downloads/Movie.MKV"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(2048, 'x'));
    f.close();
    make();
    st()._openDownloads();
    clock->runPending();
    auto* page = screen->downloadsPage();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->isVisibleTo(screen.get()));
    EXPECT_TRUE(page->videoSection()->isHidden());  // no video tasks: no room at all
    EXPECT_EQ(page->fileRows(), 1);
    EXPECT_FALSE(page->showsEmptyState());
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // rows of earlier rebuilds
    auto rows = page->findChildren<browser::DownloadRow*>();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0]->name(), QStringLiteral("Movie.MKV"));
    EXPECT_EQ(rows[0]->mark(), QXIcon::movie);
    EXPECT_TRUE(rows[0]->opens());
    EXPECT_EQ(rows[0]->status(), QString::fromUtf8("2.0 KB  \xC2\xB7  ") + browser::qtr("dl_done"));
    // A video task that failed: shown, with the empty file list text beside it once the file is removed.
    spawn(dl.videos->download("", "", "https://v.test/", "https://v.test/", "Clip", "UA", {}, {}, {}));
    clock->runPending();
    EXPECT_FALSE(page->videoSection()->isHidden());
    EXPECT_EQ(page->videoRows(), 1);
    dl.files->remove(dl.files->items()[0]);
    clock->runPending();
    EXPECT_TRUE(page->showsEmptyState());
    EXPECT_FALSE(QFile::exists(dl.tmp.filePath("Downloads/Movie.MKV")));
    page->doneButton()->click();
    EXPECT_FALSE(st().downloadsOpen());
    EXPECT_EQ(screen->downloadsPage(), nullptr);
}

TEST_F(BrowserScreenTest, TheCloseButtonLeavesAndRestoresTheWindow) {
    make();
    EXPECT_EQ(wm.titleBar, TitleBarStyle::Hidden);
    st().requestExit();
    clock->runPending();
    EXPECT_EQ(removed, 1);
    EXPECT_EQ(wm.titleBar, TitleBarStyle::Normal);
    EXPECT_EQ(wm.rect.width, 380);
}

// The browser draws its own title bar; a trip to the flyout and back must not
// bring the native one back over it, and after the browser it is the native one again.
TEST_F(BrowserScreenTest, AFlyoutRoundTripPutsBackTheTitleBarOfThePageThatIsOpen) {
    sim::FakeTray tray(*clock);
    sim::FakeDisplayList displays(*clock);
    WinDesktopDeps dd;
    dd.window = &wm;
    dd.tray = &tray;
    dd.displays = &displays;
    dd.clock = &*clock;
    dd.event = [](const std::string&, const EventParams&) {};
    WinDesktop desktop(std::move(dd));
    titleBarTold = [&desktop](TitleBarStyle s) { desktop.setFullTitleBar(s); };
    auto roundTrip = [&] {
        spawn(desktop._openFlyout());
        clock->runPending();
        ASSERT_EQ(desktop.mode(), WinWindowMode::flyout);
        spawn(desktop.openFull());
        clock->runPending();
        ASSERT_EQ(desktop.mode(), WinWindowMode::full);
    };

    wm.visible = true;
    make();
    EXPECT_EQ(wm.titleBar, TitleBarStyle::Hidden);
    roundTrip();
    EXPECT_EQ(wm.titleBar, TitleBarStyle::Hidden) << "one title bar: the browser's own";

    st().requestExit();
    clock->runPending();
    EXPECT_EQ(wm.titleBar, TitleBarStyle::Normal);
    roundTrip();
    EXPECT_EQ(wm.titleBar, TitleBarStyle::Normal);
}

TEST_F(BrowserScreenTest, WindowButtonsAndTheMaximizeOrRestoreMark) {
    wm.maximized = true;
    make();
    const auto& buttons = screen->titleBar()->windowButtons();
    ASSERT_EQ(buttons.size(), 3u);
    EXPECT_EQ(buttons[1]->icon(), QXIcon::restore);  // opened over a maximized window
    buttons[1]->click();
    clock->runPending();
    EXPECT_FALSE(wm.maximized);
    EXPECT_EQ(buttons[1]->icon(), QXIcon::maximize);
    buttons[1]->click();
    clock->runPending();
    EXPECT_TRUE(wm.maximized);
    EXPECT_EQ(buttons[1]->icon(), QXIcon::restore);
    // Restored and maximised by other roads (the caption, Win+Up, Snap): the mark
    // follows what the window itself says, not the Qt view's own window.
    wm.maximized = false;
    wm.tell();
    clock->runPending();
    EXPECT_EQ(buttons[1]->icon(), QXIcon::maximize);
    wm.maximized = true;
    wm.tell();
    clock->runPending();
    EXPECT_EQ(buttons[1]->icon(), QXIcon::restore);
    QEvent change(QEvent::WindowStateChange);
    QApplication::sendEvent(screen->window(), &change);
    clock->runPending();
    EXPECT_EQ(buttons[1]->icon(), QXIcon::restore) << "the view's own window is not the one the person sees";
    buttons[0]->click();
    clock->runPending();
    EXPECT_TRUE(wm.minimized);
}

}  // namespace
}  // namespace qx
