// The self-updater against the local simulator, up to the hand-off: the real
// HTTPS client reads the manifest, downloads the archive and its signature,
// the real tar (bsdtar standing in) unpacks it, the installer is started and
// the process would end with 0. A wrong key stops it before tar.
#include "app/core/async/QtClock.h"
#include "app/core/desktop/WinUpdater.h"
#include "app/core/net/TlsConfig.h"
#include "platform/linux/QtProcessRunner.h"
#include "sim/backend/SimUpdates.h"
#include "tests/sim/backend/SimTestSupport.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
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
        d.tempDir = temp.path().toStdString();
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
