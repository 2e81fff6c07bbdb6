// A gallery run writes one readable PNG per entry.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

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
