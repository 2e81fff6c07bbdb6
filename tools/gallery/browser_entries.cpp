// Gallery pictures of the in-app browser: two tabs with the VPN banner over a
// page, the new-tab page with ads being blocked, and the downloads page.
#include "base/async/Combinators.h"
#include "app/core/browser/BrowserScreenState.h"
#include "app/features/browser/BrowserScreen.h"
#include "app/design/QX.h"
#include "sim/fakes/FakeWebView.h"
#include "sim/fakes/FakeWindowManager.h"
#include "sim/fakes/TempDownloads.h"
#include "tools/gallery/Gallery.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QTemporaryDir>
#include <QVBoxLayout>

namespace qx::gallery {

namespace {

// The state a picture shows of the application: disconnected, ads blocked.
struct PictureApp final : browser::AppLink {
    // The answers are constant, so a screen that asks again while it is being drawn gets the same
    // state.
    VpnConn conn() const override { return VpnConn::off; }
    int gen() const override { return 0; }
    std::string browserHome() const override { return {}; }
    bool adBlock() const override { return true; }
    bool canUseAdBlock() const override { return true; }
    std::vector<std::string> adblockUrls() const override { return {"ads."}; }
    void beginConnecting() override {}
    // Hands over to a static coroutine, whose frame holds no pointer to this object, and finds no
    // server.
    Task<std::optional<ServerModel>> pickBestServer() override { return none(); }
    static Task<std::optional<ServerModel>> none() { co_return std::nullopt; }
    static Task<std::optional<QByteArray>> noBytes() { co_return std::nullopt; }
    bool connectStillWanted(int) override { return false; }
    void connect(ServerModel) override {}
    void abortConnecting(std::string) override {}
    // The callback is dropped, since this state never changes and there is nothing to report;
    // unlisten() therefore has nothing to undo.
    std::uint64_t listen(std::function<void()>) override { return 0; }
    void unlisten(std::uint64_t) override {}
};

// A stand-in for a web page: a header band and a few lines of text.
class PagePicture : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // Draws in fixed colours and in sizes taken from the widget, with no content to load, so the
    // page looks the same in every run.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(rect(), QColor(0xF6, 0xF7, 0xFB));
        p.fillRect(QRect(0, 0, width(), 64), QColor(0x1E, 0x2A, 0x44));
        p.setPen(Qt::white);
        p.setFont(QX::font(20, QFont::Bold));
        p.drawText(QRect(32, 0, width(), 64), Qt::AlignVCenter, QStringLiteral("Example News"));
        p.setPen(QColor(0x22, 0x22, 0x22));
        p.setFont(QX::font(24, QFont::Bold));
        p.drawText(QRect(32, 96, width() - 64, 40), Qt::AlignVCenter, QStringLiteral("A quiet morning on the coast"));
        p.setBrush(QColor(0xD9, 0xDE, 0xEA));
        // From here on shapes are filled without an outline; the texts above needed the pen.
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(QRectF(32, 150, width() * 0.55, 220), 10, 10);
        // The lines start 24 px right of the block at any width. At 1180 px the block ends at 32 +
        // 649 = 681 and the lines run from 705 to 1059; the last one starts at y = 330 and ends at
        // 344, above the block's lower edge at 370.
        for (int i = 0; i < 6; ++i) p.drawRoundedRect(QRectF(width() * 0.55 + 56, 150 + i * 36, width() * 0.3, 14), 7, 7);
    }
};

// What a browser screen works on in place of the real services. The screen gets plain pointers
// into it, so the rig must live longer than the screen; browserIn() sees to that.
struct Rig {
    sim::FakeWebView web;
    sim::FakeWindowManager window;
    sim::TempDownloads dl;
    std::shared_ptr<PictureApp> app = std::make_shared<PictureApp>();

    // Set here so that it already holds when browserIn() hands web to a screen.
    Rig() { web.createAtOnce = true; }
};

// Takes over rig, which must come from new and must not be deleted by the caller. It also installs
// host's layout, so it can be called once per host.
BrowserScreen* browserIn(QWidget* host, Rig* rig) {
    browser::BrowserDeps d;
    d.webView = &rig->web;
    d.window = &rig->window;
    d.downloads = rig->dl.files.get();
    d.videos = rig->dl.videos.get();
    auto app = rig->app;
    // The lambda has its own share of the app, so it stays valid without reaching into the rig.
    d.app = [app]() -> std::shared_ptr<browser::AppLink> { return app; };
    d.diag = [](const std::string&) {};
    d.logScreen = [](const std::string&) {};
    d.logConnectTap = [](const std::string&) {};
    // Every request answers with no bytes, so a picture never depends on the network.
    d.httpGet = [](std::string) { return PictureApp::noBytes(); };
    auto* screen = new BrowserScreen(d, host);
    auto* col = new QVBoxLayout(host);
    col->setContentsMargins(0, 0, 0, 0);
    col->addWidget(screen);
    // The rig outlives the screen and its child widgets: the host deletes its children
    // in order, so a keeper made after the screen goes after it.
    auto* keeper = new QObject(host);
    // destroyed is sent from the keeper's own destructor, which makes this the moment the rig
    // goes.
    QObject::connect(keeper, &QObject::destroyed, [rig] { delete rig; });
    return screen;
}

void twoTabs(QWidget* host, GalleryContext& ctx) {
    auto* rig = new Rig;
    // Set before the screen is built, so that a web view created during the build gets a painted
    // page as well.
    rig->web.onCreate = [](sim::FakeWebViewController& v) { v.view = new PagePicture; };
    auto* screen = browserIn(host, rig);
    // Lets the work queued by the build finish before the state is used.
    ctx.clock.runPending();
    auto& st = screen->state();
    st._newTab(std::string("https://news.example.com/"));
    auto* tab = st.selected();
    if (tab && tab->controller) {
        // The cast holds because the screen's web view is the rig's fake, whose controllers are of
        // this type. The events are then sent by hand in the order of a page load: start, title,
        // stop.
        auto& events = static_cast<sim::FakeWebViewController*>(tab->controller)->spec.events;
        events.onLoadStart(std::string("https://news.example.com/"));
        events.onTitleChanged(std::string("Example News – A quiet morning"));
        events.onLoadStop(std::string("https://news.example.com/"));
    }
    ctx.clock.runPending();
}

// Sets no onCreate, as this picture shows the browser's own page and not a web page.
void newTab(QWidget* host, GalleryContext& ctx) {
    auto* rig = new Rig;
    browserIn(host, rig);
    ctx.clock.runPending();
}

void downloads(QWidget* host, GalleryContext& ctx) {
    auto* rig = new Rig;
    // The files are put in place before the screen exists, so they are there whenever the folder
    // is first listed.
    QDir().mkpath(rig->dl.tmp.filePath("Downloads"));
    for (auto [name, size] : {std::pair{"Holiday clip.mp4", 48 * 1024 * 1024}, std::pair{"report.pdf", 340 * 1024},
                              std::pair{"photos.zip", 12 * 1024 * 1024}}) {
        QFile f(rig->dl.tmp.filePath(QStringLiteral("Downloads/") + QString::fromUtf8(name)));
        // Sets the length without writing any content, so 48 * 1024 * 1024 gives a file of
        // 50,331,648 bytes at little cost. A file that cannot be opened is left out.
        if (f.open(QIODevice::WriteOnly)) f.resize(size);
    }
    auto* screen = browserIn(host, rig);
    ctx.clock.runPending();
    // Started without waiting for its end, so that the page opened next has a video download to
    // show beside the finished files. The rig keeps the downloader alive for as long as the
    // screen.
    spawn(rig->dl.videos->download("", "", "https://video.example.com/watch", "https://video.example.com/watch",
                                "Mountain timelapse", "UA", {}, {}, {}));
    screen->state()._openDownloads();
    ctx.clock.runPending();
}

GalleryRegistration reg({
    {"browser_tabs", QSize(1180, 760), twoTabs},
    {"browser_new_tab", QSize(1180, 760), newTab},
    {"browser_downloads", QSize(1180, 760), downloads},
});

}  // namespace

}  // namespace qx::gallery
