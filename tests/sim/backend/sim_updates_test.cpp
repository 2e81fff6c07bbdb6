// The simulator's update downloads: the manifest names the archive on the host
// asked and carries the release's statement, signed with the key the simulator
// publishes (and no other), which names the archive and the files tar lists in it.
#include "app/core/desktop/UpdateStaging.h"
#include "app/core/desktop/WinUpdater.h"
#include "sim/backend/SimUpdates.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <fstream>

using namespace qx;
using namespace qx::sim;

namespace {
HttpRequest get(const QByteArray& path) {
    HttpRequest r;
    r.method = "GET";
    r.path = path;
    r.target = path + "?t=1";
    r.headers["host"] = "127.0.0.1:41239";
    return r;
}
}  // namespace

TEST(SimUpdates, SignedManifestAndArchive) {
    SimUpdates u(QStringLiteral("0.0.37"), true, 1);
    const auto manifest = u.handle(get("/downloads/quorvex-win-latest.json"));
    ASSERT_TRUE(manifest);
    const std::string body = manifest->body.toStdString();
    const auto info = WinUpdater::parseManifest(body, "0.0.36", u.publicKeyB64());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->version, "0.0.37");
    EXPECT_TRUE(info->mandatory);
    EXPECT_EQ(info->url, "https://127.0.0.1:41239/downloads/quorvex-win-0.0.37.zip");
    EXPECT_EQ(info->statement, u.statement());
    EXPECT_FALSE(WinUpdater::parseManifest(body, "0.0.36", SimUpdates("0.0.37", true, 2).publicKeyB64()));
    EXPECT_FALSE(WinUpdater::parseManifest(body, "0.0.37", u.publicKeyB64()));

    const auto archive = u.handle(get("/downloads/quorvex-win-0.0.37.zip"));
    ASSERT_TRUE(archive);
    QTemporaryDir dir;
    const std::string path = dir.filePath("a.zip").toStdString();
    std::ofstream(path, std::ios::binary) << archive->body.toStdString();
    const auto statement = UpdateStatement::parse(u.statement());
    ASSERT_TRUE(statement);
    const auto digest = digestFile(path);
    ASSERT_TRUE(digest);
    EXPECT_EQ(digest->sha256, statement->archiveSha256);
    EXPECT_EQ(digest->size, statement->archiveSize);
    EXPECT_EQ(u.handle(get("/downloads/quorvex-win-0.0.37.zip.sig"))->status, 404);
    EXPECT_EQ(u.handle(get("/downloads/other.zip"))->status, 404);
    EXPECT_FALSE(u.handle(get("/v1/ip/geo.json")));

    const QString tar = QStandardPaths::findExecutable(QStringLiteral("bsdtar"));
    if (tar.isEmpty()) GTEST_SKIP() << "bsdtar is not installed";
    QProcess p;
    p.start(tar, {QStringLiteral("-tf"), QString::fromStdString(path)});
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitCode(), 0);
    const QByteArray listing = p.readAllStandardOutput();
    EXPECT_EQ(listing, "quorvex_app.exe\ndata/version.txt\n");
    EXPECT_EQ(SignedFiles(*statement).listingProblem(listing.toStdString()), std::nullopt);
}
