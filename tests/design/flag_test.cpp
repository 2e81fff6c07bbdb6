// Flag decisions, the flag render cache and network flag pictures.
#include "app/core/config/Deployment.h"
#include "app/core/net/TlsConfig.h"
#include "app/design/FlagView.h"
#include "app/design/NetworkImage.h"
#include "sim/testserver/TestPki.h"
#include "sim/testserver/TlsTestServer.h"
#include "tests/design/DesignTestSupport.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QElapsedTimer>
#include <QPainter>

#include <map>

namespace {

const char* const kVN = "\xF0\x9F\x87\xBB\xF0\x9F\x87\xB3";   // regional V N
const char* const kGlobe = "\xF0\x9F\x8C\x90";

QString q(const char* s) { return QString::fromUtf8(s); }

// A PNG of one colour, as a server would send it.
QByteArray pngOf(int w, int h, Qt::GlobalColor colour) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    image.save(&buf, "PNG");
    return png;
}

}  // namespace

TEST(CcFromFlagEmoji, ReadsTwoRegionalIndicatorsOnly) {
    const std::pair<std::string, std::string> cases[] = {
        {kVN, "VN"},
        {std::string(kVN) + "x", "VN"},            // later code points ignored
        {"\xF0\x9F\x87\xBB", ""},                   // one indicator
        {"V\xF0\x9F\x87\xB3", ""},                  // an ordinary letter first
        {kGlobe, ""},
        {"", ""},
        {"\xF0\x9F\x87\xA6\xF0\x9F\x87\xBF", "AZ"},  // the ends of the range
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(qx::ccFromFlagEmoji(in), want);
}

TEST(FlagView, ChoosesTheCodeTheEmojiOrTheText) {
    auto c = qx::chooseFlag(QString(), q(kVN));
    EXPECT_TRUE(c.isPicture());
    EXPECT_EQ(c.code, QStringLiteral("VN"));
    c = qx::chooseFlag(QString(), q(kGlobe));
    EXPECT_FALSE(c.isPicture());
    EXPECT_EQ(c.emoji, q(kGlobe));
    c = qx::chooseFlag(QStringLiteral(" de "), q(kVN));
    EXPECT_EQ(c.code, QStringLiteral("DE"));
    c = qx::chooseFlag(QStringLiteral("usa"), q(kVN));  // not two letters: the emoji decides
    EXPECT_EQ(c.code, QStringLiteral("VN"));

    qx::FlagView vn(QString(), q(kVN), 26);
    EXPECT_EQ(vn.sizeHint(), QSize(36, 26));  // 35.1 px wide, rounded up
    EXPECT_TRUE(qx::FlagRenderer::has(QStringLiteral("VN")));
    EXPECT_TRUE(qx::FlagRenderer::has(QStringLiteral("de")));
    EXPECT_FALSE(qx::FlagRenderer::has(QStringLiteral("XX")));
}

TEST(FlagRenderer, CoverFitRoundedAndRenderedOncePerSize) {
    qx::FlagRenderer::clearCache();
    const int renders = qx::FlagRenderer::renders();
    const QPixmap de = qx::FlagRenderer::pixmap(QStringLiteral("DE"), {35.1, 26}, 1.0);
    EXPECT_EQ(de.size(), QSize(35, 26));
    const QImage img = de.toImage();
    // Germany: black over red over gold, edge to edge (cover), with transparent rounded corners.
    EXPECT_LT(qGray(img.pixel(17, 3)), 40);
    EXPECT_GT(qRed(img.pixel(17, 13)), 180);
    EXPECT_GT(qGreen(img.pixel(17, 22)), 150);
    EXPECT_LT(qAlpha(img.pixel(0, 0)), 128);
    EXPECT_EQ(qAlpha(img.pixel(17, 13)), 255);
    qx::FlagRenderer::pixmap(QStringLiteral("de"), {35.1, 26}, 1.0);
    qx::FlagRenderer::pixmap(QStringLiteral("DE"), {35.1, 26}, 2.0);  // another pixel size
    EXPECT_EQ(qx::FlagRenderer::renders() - renders, 2);
    // An unknown code: a placeholder of the same size.
    EXPECT_EQ(qx::FlagRenderer::pixmap(QStringLiteral("XX"), {35.1, 26}).size(), QSize(35, 26));
}

TEST(AnhCoNen, FlagPictureAddressOnTheConfiguredCdn) {
    EXPECT_EQ(qx::flagImageUrl("https://cdn.example/flags/", "vn").toString(),
              QStringLiteral("https://cdn.example/flags/w640/vn.png"));
    EXPECT_TRUE(qx::flagImageUrl("", "vn").isEmpty());
    const qx::Deployment saved = qx::Deployment::current();
    qx::Deployment d = saved;
    d.flagCdn = "https://flags.example";
    qx::Deployment::setCurrent(d);
    EXPECT_EQ(qx::anhCoNen("de").url.toString(), QStringLiteral("https://flags.example/w640/de.png"));
    qx::Deployment::setCurrent(saved);
}

TEST(ImageCache, PreloadsOnceDrawsWhatLoadedAndNothingOnFailure) {
    qx::sim::TlsTestServer server;
    ASSERT_TRUE(server.start());
    qx::setTlsConfiguration(qx::sim::TestPki::instance().clientConfig());
    const QByteArray png = pngOf(64, 48, Qt::red);
    server.route("GET", "/w640/de.png", [png](const qx::sim::HttpRequest&) {
        qx::sim::HttpResponse r{200, png};
        r.contentType = "image/png";
        return r;
    });
    server.route("GET", "/w640/zz.png", [](const qx::sim::HttpRequest&) { return qx::sim::HttpResponse::text(404, "no"); });
    server.route("GET", "/w640/xx.png", [](const qx::sim::HttpRequest&) { return qx::sim::HttpResponse::text(200, "not a picture"); });
    const std::string base = "https://" + server.hostPort().toStdString();
    auto& cache = qx::ImageCache::instance();
    cache.clear();

    auto wait = [](qx::Task<bool> t) {
        std::optional<bool> out;
        [](qx::Task<bool> task, std::optional<bool>* o) -> qx::Task<void> { *o = co_await task; }(std::move(t), &out);
        QElapsedTimer timer;
        timer.start();
        while (!out && timer.elapsed() < 10'000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return out;
    };
    const QUrl de = qx::flagImageUrl(base, "de");
    EXPECT_EQ(wait(cache.precache(de)), std::optional<bool>(true));
    EXPECT_EQ(wait(cache.precache(de)), std::optional<bool>(true));  // from the cache
    EXPECT_EQ(server.requestsTo("/w640/de.png").size(), 1u);
    EXPECT_EQ(wait(cache.precache(qx::flagImageUrl(base, "zz"))), std::optional<bool>(false));
    EXPECT_EQ(wait(cache.precache(qx::flagImageUrl(base, "xx"))), std::optional<bool>(false));
    EXPECT_EQ(cache.state(qx::flagImageUrl(base, "xx")), qx::ImageCache::State::failed);

    // The view draws the loaded picture cover-fit and nothing for the failed one.
    QWidget host;
    host.resize(100, 100);
    auto* view = new qx::NetworkImageView(&host);
    view->setGeometry(0, 0, 100, 100);
    view->setImage({de});
    EXPECT_TRUE(view->hasPicture());
    QImage shot = view->grab().toImage();
    EXPECT_EQ(QColor(shot.pixel(50, 50)), QColor(Qt::red));
    EXPECT_EQ(QColor(shot.pixel(99, 99)), QColor(Qt::red));
    view->setImage({qx::flagImageUrl(base, "zz")});
    EXPECT_FALSE(view->hasPicture());
    qx::resetTlsConfiguration();
    cache.clear();
}

// Every server switch preloads a 640 px flag, about 1 MiB decoded: the cache keeps only the ones used last,
// a dropped one is fetched again when asked for, and a view keeps drawing the picture it shows.
TEST(ImageCache, KeepsThePicturesUsedLastWithinItsBudget) {
    QByteArray png = pngOf(640, 400, Qt::blue);  // 1,000 KiB decoded
    std::map<std::string, int> fetches;
    auto& cache = qx::ImageCache::instance();
    cache.clear();
    cache.setFetch([&](QUrl url) -> qx::Task<std::optional<QByteArray>> {
        ++fetches[url.path().toStdString()];
        co_return QByteArray(png);  // a copy: QCoro moves from a co_returned lvalue of another type
    });
    auto url = [](const char* code) { return qx::flagImageUrl("https://flags.invalid", code); };
    const int fits = static_cast<int>(qx::ImageCache::kBudgetBytes / QImage(640, 400, QImage::Format_RGB32).sizeInBytes());
    ASSERT_GE(fits, 2);
    ASSERT_LT(fits, 8);

    QWidget host;
    host.resize(100, 100);
    auto* view = new qx::NetworkImageView(&host);
    view->setGeometry(0, 0, 100, 100);
    view->setImage({url("aa")});
    qx::test::settle();
    ASSERT_TRUE(view->hasPicture());
    // "bb" is used between the loads, so it outlives the ones loaded after it but not used.
    const char* codes[] = {"bb", "c0", "c1", "c2", "c3", "c4", "c5", "c6"};
    for (const char* c : codes) {
        cache.load(url(c));
        qx::test::settle();
        EXPECT_TRUE(cache.peek(url("bb")).has_value()) << c;
        EXPECT_LE(cache.keptBytes(), qx::ImageCache::kBudgetBytes) << c;
    }
    EXPECT_FALSE(cache.peek(url("aa")).has_value());
    EXPECT_EQ(cache.state(url("aa")), qx::ImageCache::State::none);
    EXPECT_FALSE(cache.peek(url("c0")).has_value());
    EXPECT_TRUE(cache.peek(url("c6")).has_value());
    // The view still shows "aa", at a new size too.
    EXPECT_TRUE(view->hasPicture());
    view->resize(80, 60);
    EXPECT_EQ(QColor(view->grab().toImage().pixel(40, 30)), QColor(Qt::blue));
    // Asked for again, a dropped picture is fetched again; a kept one is not.
    EXPECT_EQ(fetches["/w640/aa.png"], 1);
    cache.load(url("aa"));
    cache.load(url("c6"));
    qx::test::settle();
    EXPECT_EQ(fetches["/w640/aa.png"], 2);
    EXPECT_EQ(fetches["/w640/c6.png"], 1);
    EXPECT_TRUE(cache.peek(url("aa")).has_value());
    // One picture larger than the whole budget is still kept while it is the newest.
    png = pngOf(1600, 1000, Qt::green);
    cache.load(url("zz"));
    qx::test::settle();
    EXPECT_TRUE(cache.peek(url("zz")).has_value());
    EXPECT_EQ(cache.keptBytes(), QImage(1600, 1000, QImage::Format_RGB32).sizeInBytes());

    cache.setFetch({});
    cache.clear();
}
