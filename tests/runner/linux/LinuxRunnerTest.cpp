// The Linux stand-in of the runner: the per-user guard, the show request over
// the local socket, engine creation failures and the program as a process.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <cstdlib>
#include <iostream>
#include <sstream>

#include "runner/common/RunnerStartup.h"
#include "runner/linux/LinuxInstanceGuard.h"
#include "runner/linux/LinuxRunnerPlatform.h"
#include "runner/linux/QtUiEngine.h"

namespace qx::runner {
namespace {

// Lets the event loop run until `done` or the limit (IPC needs real turns).
template <typename Pred>
bool pumpUntil(Pred done, int limitMs = 3000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limitMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

void pumpFor(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

class CerrCapture {
public:
    CerrCapture() : old_(std::cerr.rdbuf(buffer_.rdbuf())) {}
    ~CerrCapture() { std::cerr.rdbuf(old_); }
    std::string text() const { return buffer_.str(); }

private:
    std::ostringstream buffer_;
    std::streambuf* old_;
};

class LinuxGuard : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::string folder() const { return dir.path().toStdString(); }
};

TEST_F(LinuxGuard, OneHolderAtATime) {
    LinuxInstanceGuard first(folder());
    LinuxInstanceGuard second(folder());
    EXPECT_TRUE(first.Acquire());
    EXPECT_FALSE(second.Acquire());
    first.Release();
    EXPECT_TRUE(second.Acquire());
}

TEST_F(LinuxGuard, FolderIsTheRuntimeFolderOrTmpAndNamesCarryTheUser) {
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    const std::string keep = saved ? saved : "";
    setenv("XDG_RUNTIME_DIR", folder().c_str(), 1);
    EXPECT_EQ(LinuxInstanceGuard::DefaultFolder(), folder());
    setenv("XDG_RUNTIME_DIR", (folder() + "/missing").c_str(), 1);
    EXPECT_EQ(LinuxInstanceGuard::DefaultFolder(), "/tmp");
    unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(LinuxInstanceGuard::DefaultFolder(), "/tmp");
    if (saved) setenv("XDG_RUNTIME_DIR", keep.c_str(), 1);

    const LinuxInstanceGuard guard(folder());
    EXPECT_EQ(guard.lockPath(), folder() + "/quorvex-" + std::to_string(getuid()) + ".lock");
}

TEST_F(LinuxGuard, ASymlinkInPlaceOfTheLockIsNotFollowed) {
    LinuxInstanceGuard guard(folder());
    const std::string target = folder() + "/elsewhere";
    ASSERT_EQ(symlink(target.c_str(), guard.lockPath().c_str()), 0);
    EXPECT_TRUE(guard.Acquire());  // unguarded, as when no lock can be made
    EXPECT_FALSE(QFile::exists(QString::fromStdString(target)));
}

TEST_F(LinuxGuard, ShowRequestReachesTheFirstInstanceAndOtherBytesDoNot) {
    LinuxInstanceGuard first(folder());
    ASSERT_TRUE(first.Acquire());
    int shows = 0;
    ASSERT_TRUE(first.Listen([&] { ++shows; }));

    const LinuxInstanceGuard second(folder());
    EXPECT_TRUE(second.RequestShow(1000));
    EXPECT_TRUE(pumpUntil([&] { return shows == 1; }));

    for (const char* other : {"hide\n", "showx", "SHOW\n", "sho"}) {
        QLocalSocket socket;
        socket.connectToServer(QString::fromStdString(first.socketPath()));
        ASSERT_TRUE(socket.waitForConnected(1000));
        socket.write(other);
        socket.waitForBytesWritten(1000);
        pumpFor(100);
        socket.disconnectFromServer();
    }
    EXPECT_EQ(shows, 1);
}

TEST_F(LinuxGuard, NobodyListeningMeansNoAnswer) {
    const LinuxInstanceGuard second(folder());
    EXPECT_FALSE(second.RequestShow(200));
}

class LinuxStartup : public LinuxGuard {
protected:
    int run(std::vector<std::string> arguments) {
        QtUiEngine engine(folder());  // no data/app.so there
        LinuxRunnerPlatform platform(engine, folder(), "quorvex_app");
        return RunRunner(std::move(arguments), platform);
    }
};

TEST_F(LinuxStartup, MissingOrEntrylessLibraryFailsWithTheMessageAndOne) {
    {
        CerrCapture cerr;
        EXPECT_EQ(run({}), 1);
        EXPECT_EQ(cerr.text(), "Failed to create view controller.\n");
    }
    // A library that loads but has no entry.
    ASSERT_TRUE(QDir(dir.path()).mkpath("data"));
    const char* libm = "/lib/x86_64-linux-gnu/libm.so.6";
    if (!QFile::exists(libm)) GTEST_SKIP() << "no libm at " << libm;
    ASSERT_EQ(symlink(libm, (folder() + "/data/app.so").c_str()), 0);
    CerrCapture cerr;
    EXPECT_EQ(run({}), 1);
    EXPECT_EQ(cerr.text(), "Failed to create view controller.\n");
}

TEST_F(LinuxStartup, SecondInstanceAsksTheFirstToShowUnlessAutostarted) {
    LinuxInstanceGuard first(folder());
    ASSERT_TRUE(first.Acquire());
    int shows = 0;
    ASSERT_TRUE(first.Listen([&] { ++shows; }));

    EXPECT_EQ(run({}), 0);
    EXPECT_TRUE(pumpUntil([&] { return shows == 1; }));

    EXPECT_EQ(run({"--autostart"}), 0);
    pumpFor(150);
    EXPECT_EQ(shows, 1);

    // Not guarded: it goes on to the engine, which is missing here.
    CerrCapture cerr;
    EXPECT_EQ(run({"--remove-autostart"}), 1);
    EXPECT_EQ(shows, 1);
}

TEST_F(LinuxStartup, RunsWhenTheLoopTurns) {
    int ran = 0;
    WhenQtLoopRuns([&] { ++ran; });
    EXPECT_EQ(ran, 0);
    EXPECT_TRUE(pumpUntil([&] { return ran == 1; }));
}

// The built program with the real application library.
TEST_F(LinuxStartup, SecondProgramEndsAtOnceWhileTheFirstRuns) {
    const QString bin = qEnvironmentVariable("QX_TEST_BIN_DIR");
    if (bin.isEmpty() || !QFile::exists(bin + "/data/app.so")) GTEST_SKIP() << "runner not built beside the tests";
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", dir.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QX_EXIT_AFTER_MS", "20000");

    QProcess first;
    first.setProcessEnvironment(env);
    first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    first.setStandardOutputFile(QProcess::nullDevice());
    first.start(bin + "/quorvex_app", {});
    ASSERT_TRUE(first.waitForStarted(5000));
    const LinuxInstanceGuard probe(folder());
    ASSERT_TRUE(pumpUntil([&] { return QFile::exists(QString::fromStdString(probe.socketPath())); }, 15000))
        << "the first instance listens once its loop runs";

    QProcess second;
    second.setProcessEnvironment(env);
    second.setStandardOutputFile(QProcess::nullDevice());
    second.start(bin + "/quorvex_app", {});
    ASSERT_TRUE(second.waitForFinished(5000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);

    first.terminate();
    if (!first.waitForFinished(5000)) {
        first.kill();
        first.waitForFinished(5000);
    }
}

}  // namespace
}  // namespace qx::runner
