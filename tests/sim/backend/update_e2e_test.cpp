// The self-updater against the local simulator, up to the hand-off: the real
// HTTPS client reads the manifest with its signed statement, downloads the
// archive, the real tar (bsdtar standing in) lists and unpacks it, the files
// are held against the signed list, the installer is started and the process
// would end with 0. A wrong key offers nothing. Against a test server: a
// download cut short is a network failure, and a signed archive holding a link
// or an entry leaving its folder is refused before the installer.
#include "base/async/QtClock.h"
#include "app/core/desktop/UpdateSignature.h"
#include "app/core/desktop/UpdateStatement.h"
#include "app/core/desktop/WinUpdater.h"
#include "app/core/net/TlsConfig.h"
#include "platform/linux/QtProcessRunner.h"
#include "sim/backend/SimUpdates.h"
#include "sim/testserver/TestPki.h"
#include "sim/testserver/TlsTestServer.h"
#include "tests/sim/backend/SimTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSslCertificate>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

using namespace qx;

namespace {

Task<void> noFlush() { co_return; }

struct UpdateRig {
    sim::testing::SimHarness harness;
    QtClock clock;
    QtProcessRunner runner{clock};
    std::unique_ptr<UpdateHttp> http = qtUpdateHttp(clock);
    QTemporaryDir temp, system;
    int exitCode = -99;

    explicit UpdateRig(sim::SimOptions o) : harness(std::move(o)) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates(tls.caCertificates() + QSslCertificate::fromPath(harness.sim->caFile()));
        setTlsConfiguration(tls);
        // The stand-in system folder: bsdtar as tar, a program that does nothing as wscript.
        QFile::link(QStandardPaths::findExecutable(QStringLiteral("bsdtar")), system.filePath(QStringLiteral("tar")));
        QFile::link(QStringLiteral("/bin/true"), system.filePath(QStringLiteral("wscript")));
        setSystemFolderForTests(system.path().toStdString());
    }
    ~UpdateRig() {
        setSystemFolderForTests("");
        resetTlsConfiguration();
    }
    WinUpdater updater(const std::string& key) {
        UpdaterDeps d;
        d.http = http.get();
        d.runner = &runner;
        d.clock = &clock;
        d.webHost = "127.0.0.1:" + std::to_string(harness.sim->publicPort());
        d.publicKey = key;
        d.currentVersion = "0.0.36";
        d.executable = "/opt/quorvex/quorvex_app.exe";
        d.workRoot = temp.path().toStdString();
        d.processId = 4321;
        d.flushTelemetry = [] { return noFlush(); };
        d.exitProcess = [this](int code) { exitCode = code; };
        return WinUpdater(std::move(d));
    }
};

struct Outcome {
    bool done = false;
    std::string error;
};

Task<void> applyInto(WinUpdater u, UpdateInfo info, Outcome* out) {
    try {
        co_await u.apply(std::move(info), [](double) {});
    } catch (const std::exception& e) {
        out->error = e.what();
    }
    out->done = true;
}

sim::SimOptions offering(const char* version) {
    sim::SimOptions o;
    o.offerVersion = QString::fromLatin1(version);
    return o;
}

}  // namespace

TEST(UpdateAgainstTheSimulator, CheckDownloadVerifyUnpackAndHandOver) {
    if (QStandardPaths::findExecutable(QStringLiteral("bsdtar")).isEmpty()) GTEST_SKIP() << "bsdtar is not installed";
    UpdateRig rig(offering("0.0.37"));
    ASSERT_TRUE(rig.harness.started) << rig.harness.error.toStdString();
    const std::string key = sim::SimUpdates("0.0.37", false, 1).publicKeyB64();  // the harness's seed

    WinUpdater updater = rig.updater(key);
    const auto info = QCoro::waitFor(updater.check());
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->version, "0.0.37");

    Outcome out;
    auto t = applyInto(rig.updater(key), *info, &out);
    ASSERT_TRUE(sim::testing::spinUntil([&] { return out.done; }, 20000));
    EXPECT_EQ(out.error, "");
    EXPECT_EQ(rig.exitCode, 0);
    // The unpacked release sits in the working folder, ready for the installer.
    bool found = false;
    for (const QString& d : QDir(rig.temp.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile exe(rig.temp.filePath(d + QStringLiteral("/qxupdate/quorvex_app.exe")));
        if (exe.open(QIODevice::ReadOnly)) found = exe.readAll() == "simulated Quorvex 0.0.37\n";
    }
    EXPECT_TRUE(found);

    EXPECT_FALSE(QCoro::waitFor(rig.updater(sim::SimUpdates("0.0.37", false, 2).publicKeyB64()).check()).has_value());
    Outcome wrong;
    auto w = applyInto(rig.updater(sim::SimUpdates("0.0.37", false, 2).publicKeyB64()), *info, &wrong);
    ASSERT_TRUE(sim::testing::spinUntil([&] { return wrong.done; }, 20000));
    EXPECT_EQ(wrong.error, "the update is not genuine: the signature does not verify");
}

TEST(UpdateAgainstTheSimulator, NothingNewerIsNoOffer) {
    UpdateRig rig(offering("0.0.36"));
    ASSERT_TRUE(rig.harness.started);
    EXPECT_FALSE(QCoro::waitFor(rig.updater("k").check()).has_value());
}

TEST(UpdateAgainstTheSimulator, AManifestServerThatNeverAnswersIsNoAnswerAtItsDeadline) {
    // Accepts the connection and reads the request, then says nothing.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    std::vector<QTcpSocket*> held;
    QObject::connect(&silent, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* c = silent.nextPendingConnection()) held.push_back(c);
    });
    QtClock clock;
    std::unique_ptr<UpdateHttp> http = qtUpdateHttp(clock);
    QElapsedTimer waited;
    waited.start();
    const UpdateAnswer a = QCoro::waitFor(
        http->get("http://127.0.0.1:" + std::to_string(silent.serverPort()) + "/windows/manifest.json", 300));
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.status, 0);
    EXPECT_GE(waited.elapsed(), 250);
    EXPECT_LT(waited.elapsed(), 5'000) << "the deadline ended the wait";
    EXPECT_FALSE(held.empty()) << "the request reached the server";
}

namespace {

std::string sha256(const std::string& bytes) {
    return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256).toHex().toStdString();
}

// A maker's release served by a test server: the archive at /a.zip and an
// offer whose statement (signed here) names it and the files given.
struct ServedRelease {
    sim::TlsTestServer server;
    QtClock clock;
    QtProcessRunner runner{clock};
    std::unique_ptr<UpdateHttp> http = qtUpdateHttp(clock);
    QTemporaryDir temp, system;
    std::string pub, sec;
    int exitCode = -99;

    ServedRelease() {
        setTlsConfiguration(sim::TestPki::instance().clientConfig());
        QFile::link(QStandardPaths::findExecutable(QStringLiteral("bsdtar")), system.filePath(QStringLiteral("tar")));
        QFile::link(QStringLiteral("/bin/true"), system.filePath(QStringLiteral("wscript")));
        setSystemFolderForTests(system.path().toStdString());
        const UpdateKeyPair keys = makeUpdateKeyPair();
        pub = keys.publicKey;
        sec = keys.secretKey;
        server.start();
    }
    ~ServedRelease() {
        setSystemFolderForTests("");
        resetTlsConfiguration();
    }
    UpdateInfo offer(const std::string& archive, const std::vector<std::pair<std::string, std::string>>& files) {
        UpdateStatement s{"0.0.40", sha256(archive), archive.size(), {}};
        for (const auto& [path, bytes] : files) s.files.push_back({path, sha256(bytes), bytes.size()});
        const std::string text = s.text();
        return {"0.0.40", "https://" + server.hostPort().toStdString() + "/a.zip", false, text, signStatement(text, sec)};
    }
    void serve(sim::HttpResponse r) {
        server.route("GET", "/a.zip", [r](const sim::HttpRequest&) { return r; });
    }
    std::string apply(UpdateInfo info) {
        UpdaterDeps d;
        d.http = http.get();
        d.runner = &runner;
        d.clock = &clock;
        d.publicKey = pub;
        d.currentVersion = "0.0.36";
        d.executable = "/opt/quorvex/quorvex_app.exe";
        d.workRoot = temp.path().toStdString();
        d.flushTelemetry = [] { return noFlush(); };
        d.exitProcess = [this](int code) { exitCode = code; };
        Outcome out;
        auto t = applyInto(WinUpdater(std::move(d)), std::move(info), &out);
        if (!sim::testing::spinUntil([&] { return out.done; }, 20000)) return "did not finish";
        return out.error;
    }
    bool workLeft() const { return !QDir(temp.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty(); }
};

sim::HttpResponse zipAnswer(const std::string& archive) {
    sim::HttpResponse r;
    r.body = QByteArray::fromStdString(archive);
    r.contentType = "application/zip";
    return r;
}

}  // namespace

TEST(UpdateFromATestServer, ADownloadCutShortIsANetworkFailure) {
    ServedRelease rel;
    const std::vector<std::pair<std::string, std::string>> files{{"quorvex_app.exe", std::string(64 * 1024, 'q')}};
    const std::string archive = sim::storedZip(files);
    rel.serve(sim::HttpResponse::cut(zipAnswer(archive)));
    const std::string error = rel.apply(rel.offer(archive, files));
    EXPECT_THAT(error, ::testing::StartsWith("connection: ")) << error;
    EXPECT_EQ(_lyDoCapNhat(std::runtime_error(error)), "network");
    EXPECT_EQ(rel.exitCode, -99);
    EXPECT_FALSE(rel.workLeft());
}

TEST(UpdateFromATestServer, ASignedArchiveWithALinkOrAnEscapingEntryNeverReachesTheInstaller) {
    if (QStandardPaths::findExecutable(QStringLiteral("bsdtar")).isEmpty()) GTEST_SKIP() << "bsdtar is not installed";
    QTemporaryDir outside;
    const std::string target = outside.filePath(QStringLiteral("secret")).toStdString();
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;
        std::set<std::string> links;
        const char* error;
    };
    const Case cases[] = {
        {"a link", {{"quorvex_app.exe", "new"}, {"data/lib", target}}, {"data/lib"},
         "the update is refused: the update holds a link: data/lib"},
        {"an entry leaving the folder", {{"quorvex_app.exe", "new"}, {"../../escaped.txt", "x"}}, {},
         "the update is refused: the archive holds an entry the signed list does not name: ../../escaped.txt"},
    };
    for (const auto& c : cases) {
        ServedRelease rel;
        const std::string archive = sim::storedZip(c.files, c.links);
        rel.serve(zipAnswer(archive));
        // The statement names what it can; a path with ".." cannot be signed at all.
        std::vector<std::pair<std::string, std::string>> listed;
        for (const auto& f : c.files)
            if (f.first.find("..") == std::string::npos) listed.push_back(f);
        EXPECT_EQ(rel.apply(rel.offer(archive, listed)), c.error) << c.name;
        EXPECT_EQ(rel.exitCode, -99) << c.name;
        EXPECT_FALSE(rel.workLeft()) << c.name;
        EXPECT_FALSE(QFile::exists(rel.temp.filePath(QStringLiteral("escaped.txt")))) << c.name;
    }
}

namespace {

struct Fetched {
    bool done = false;
    std::string error;
    DownloadResult result;
};

Task<void> fetchInto(UpdateHttp* http, std::string url, std::string path, std::int64_t maxBytes, std::int64_t idleMs,
                     Fetched* out) {
    try {
        out->result = co_await http->download(url, path, 20'000, maxBytes, idleMs, {});
    } catch (const std::exception& e) {
        out->error = e.what();
    }
    out->done = true;
}

Fetched fetch(UpdateHttp& http, const std::string& url, const std::string& path, std::int64_t maxBytes,
              std::int64_t idleMs = 60'000) {
    Fetched out;
    auto t = fetchInto(&http, url, path, maxBytes, idleMs, &out);
    sim::testing::spinUntil([&] { return out.done; }, 20000);
    return out;
}

sim::HttpResponse redirectTo(const QByteArray& location) {
    sim::HttpResponse r = sim::HttpResponse::text(302, "moved");
    r.headers.append({"Location", location});
    return r;
}

}  // namespace

// Release hosting sends the archive on to a download host: any https host is
// followed, nothing else; the body is bounded by the signed size and by a
// minute without a byte.
TEST(UpdateDownload, RedirectsSizeBoundAndStalls) {
    ServedRelease rel;
    sim::TlsTestServer downloads;
    ASSERT_TRUE(downloads.start());
    const QByteArray archive(4096, 'z');
    downloads.route("GET", "/files/a.zip", [&](const sim::HttpRequest&) { return zipAnswer(archive.toStdString()); });
    rel.server.route("GET", "/to-https", [&](const sim::HttpRequest&) {
        return redirectTo("https://" + downloads.hostPort() + "/files/a.zip");
    });
    rel.server.route("GET", "/to-http", [&](const sim::HttpRequest&) {
        return redirectTo("http://" + downloads.hostPort() + "/files/a.zip");
    });
    rel.server.route("GET", "/big", [&](const sim::HttpRequest&) { return zipAnswer(std::string(8 << 20, 'b')); });
    rel.server.route("GET", "/stall", [&](const sim::HttpRequest&) {
        return sim::HttpResponse::stalled(zipAnswer(std::string(64 * 1024, 's')));
    });
    const std::string base = "https://" + rel.server.hostPort().toStdString();
    const std::string file = rel.temp.filePath(QStringLiteral("a.zip")).toStdString();

    const Fetched moved = fetch(*rel.http, base + "/to-https", file, archive.size());
    EXPECT_EQ(moved.error, "");
    EXPECT_EQ(moved.result.status, 200);
    EXPECT_EQ(moved.result.received, archive.size());

    const Fetched plain = fetch(*rel.http, base + "/to-http", file, archive.size());
    EXPECT_THAT(plain.error, ::testing::StartsWith("refused: the download was redirected away from https")) << plain.error;

    // 8 MiB offered for a signed archive of 4 KiB: stopped early, not written whole.
    const Fetched big = fetch(*rel.http, base + "/big", file, archive.size());
    EXPECT_THAT(big.error, ::testing::StartsWith("refused: the download is larger than the signed archive"));
    EXPECT_LE(QFileInfo(QString::fromStdString(file)).size(), archive.size());

    QElapsedTimer waited;
    waited.start();
    const Fetched stalled = fetch(*rel.http, base + "/stall", file, 1 << 20, 400);
    EXPECT_THAT(stalled.error, ::testing::StartsWith("connection: the download stalled")) << stalled.error;
    EXPECT_EQ(_lyDoCapNhat(std::runtime_error(stalled.error)), "network");
    EXPECT_LT(waited.elapsed(), 10'000);
}
