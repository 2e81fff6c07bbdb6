// A gallery run writes one readable PNG per entry; its Tab walk finds every stop
// named, whole and its ring clear of its text; its mixed-direction picture draws
// painted text as a QLabel does.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdlib>
#include <tuple>

TEST(Gallery, WritesOnePngPerEntry) {
    const QString bin = qEnvironmentVariable("QX_TEST_BIN_DIR") + QStringLiteral("/qx_gallery");
    QProcess list;
    list.start(bin, {QStringLiteral("--list")});
    ASSERT_TRUE(list.waitForFinished(30'000));
    const QStringList names = QString::fromUtf8(list.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_FALSE(names.isEmpty());

    QTemporaryDir out;
    QProcess run;
    run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    run.start(bin, {QStringLiteral("--out"), out.path()});
    ASSERT_TRUE(run.waitForFinished(110'000));
    EXPECT_EQ(run.exitCode(), 0);
    EXPECT_EQ(QDir(out.path()).entryList({QStringLiteral("*.png")}, QDir::Files).size(), names.size());
    for (const QString& n : names) {
        const QImage img(QDir(out.path()).filePath(n + QStringLiteral(".png")));
        ASSERT_FALSE(img.isNull()) << n.toStdString();
        EXPECT_GT(img.width(), 100) << n.toStdString();
        // Not a blank page: some pixel differs from the background of the top-left corner.
        bool varied = false;
        for (int y = 0; y < img.height() && !varied; y += 3)
            for (int x = 0; x < img.width() && !varied; x += 3) varied = img.pixel(x, y) != img.pixel(0, 0);
        EXPECT_TRUE(varied) << n.toStdString();
    }
}

// Tab from the start round every stop of every picture: each is read with a role
// and a name, and its focus ring shows whole inside the window, clear of its text.
TEST(Gallery, EveryTabStopOfEveryPictureIsNamedAndShowsWhole) {
    const QString bin = qEnvironmentVariable("QX_TEST_BIN_DIR") + QStringLiteral("/qx_gallery");
    QProcess walk;
    walk.start(bin, {QStringLiteral("--tab-walk")});
    ASSERT_TRUE(walk.waitForFinished(110'000));
    const QString out = QString::fromUtf8(walk.readAllStandardOutput());
    QStringList faults;
    for (const QString& line : out.split(QLatin1Char('\n')))
        if (line.contains(QStringLiteral(" has no ")) || line.contains(QStringLiteral(" shows only in part")) ||
            line.contains(QStringLiteral(" has its ring over its text")))
            faults << line;
    EXPECT_EQ(walk.exitCode(), 0) << faults.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("0 faults"))) << out.right(2000).toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("page tab 'New tab'"))) << "the browser's chips are stops";
}

// Mixed Arabic and Latin text painted by the kit comes out as a QLabel draws it,
// in either direction ("VPN" on the same side).
TEST(Gallery, PaintedMixedDirectionTextMatchesAQLabel) {
    const QString bin = qEnvironmentVariable("QX_TEST_BIN_DIR") + QStringLiteral("/qx_gallery");
    QTemporaryDir out;
    QProcess run;
    run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    run.start(bin, {QStringLiteral("--out"), out.path(), QStringLiteral("--only"), QStringLiteral("kit_mixed_direction")});
    ASSERT_TRUE(run.waitForFinished(60'000));
    ASSERT_EQ(run.exitCode(), 0);
    const QImage img = QImage(QDir(out.path()).filePath(QStringLiteral("kit_mixed_direction.png")))
                           .convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(img.isNull());
    const double scale = img.width() / 360.0;  // the picture may be drawn at a device pixel ratio
    auto rowAt = [&](int y) {
        return img.copy(QRectF(20 * scale, y * scale, 320 * scale, 30 * scale).toRect());
    };
    auto inked = [](const QImage& r) {
        int n = 0;
        const QRgb bg = r.pixel(0, 0);
        for (int y = 0; y < r.height(); ++y)
            for (int x = 0; x < r.width(); ++x) n += r.pixel(x, y) != bg;
        return n;
    };
    auto differing = [](const QImage& a, const QImage& b) {
        int n = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
                n += std::abs(qRed(p) - qRed(q)) > 48 || std::abs(qGreen(p) - qGreen(q)) > 48 ||
                     std::abs(qBlue(p) - qBlue(q)) > 48;
            }
        return n;
    };
    // Right to left (rows at 14 and 48), then left to right (at 96 and 130).
    for (const auto& [painted, label, what] : {std::tuple{14, 48, "right to left"}, std::tuple{96, 130, "left to right"}}) {
        const QImage a = rowAt(painted), b = rowAt(label);
        const int ink = inked(b);
        ASSERT_GT(ink, 200) << what << ": the label shows the text";
        EXPECT_LT(differing(a, b), ink / 20) << what << ": the painted line differs from the QLabel";
    }
}
