// The Linux stand-in of the runner: the per-user guard, the show request over
// the local socket, engine creation failures and the program as a process.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>
#include <memory>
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
bool pumpUntil(Pred done, int limitMs = 15000) {  // a bound: a loaded machine turns slowly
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
        ASSERT_TRUE(socket.waitForConnected(10000));
        socket.write(other);
        socket.waitForBytesWritten(10000);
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

// The runner program with the stand-in application library (FakeApp.cpp).
class LinuxRunnerProgram : public LinuxGuard {
protected:
    void SetUp() override {
        const QString bin = qEnvironmentVariable("QX_TEST_BIN_DIR");
        program = bin + "/runner_fake/runner_linux_probe";
        ASSERT_TRUE(QFile::exists(program)) << program.toStdString();
        ASSERT_TRUE(QFile::exists(bin + "/runner_fake/data/app.so"));
    }

    struct Run {
        std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
        QString log;
        std::vector<std::string> lines() const {
            std::vector<std::string> out;
            QFile file(log);
            if (!file.open(QIODevice::ReadOnly)) return out;
            for (const QByteArray& line : file.readAll().split('\n')) {
                if (!line.isEmpty()) out.push_back(line.toStdString());
            }
            return out;
        }
        bool logged(const std::string& line) const {
            const auto all = lines();
            return std::find(all.begin(), all.end(), line) != all.end();
        }
        std::vector<std::string> arguments() const {
            std::vector<std::string> out;
            for (const std::string& line : lines()) {
                if (line.rfind("arg ", 0) == 0) out.push_back(line.substr(4));
            }
            return out;
        }
        ~Run() {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
    };

    // Starts the runner; the application in it ends itself after `lifeMs`.
    std::unique_ptr<Run> start(const QStringList& arguments, int lifeMs = 20000) {
        auto run = std::make_unique<Run>();
        run->log = dir.filePath(QString("app-%1.log").arg(++runs_));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", dir.path());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("QX_FAKE_APP_LOG", run->log);
        env.insert("QX_FAKE_APP_EXIT_MS", QString::number(lifeMs));
        run->process->setProcessEnvironment(env);
        run->process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        run->process->setStandardOutputFile(QProcess::nullDevice());
        run->process->start(program, arguments);
        EXPECT_TRUE(run->process->waitForStarted(5000));
        return run;
    }

    // Up and listening for a second instance.
    bool waitListening(const Run& run) const {
        const LinuxInstanceGuard guard(folder());
        return pumpUntil(
            [&] { return run.logged("running") && QFile::exists(QString::fromStdString(guard.socketPath())); },
            10000);
    }

    static int finish(Run& run) {
        if (!run.process->waitForFinished(10000)) return -1;
        return run.process->exitStatus() == QProcess::NormalExit ? run.process->exitCode() : -2;
    }

    QString program;
    int runs_ = 0;
};

TEST_F(LinuxRunnerProgram, ShowsTheApplicationsWindowAtTheFirstFrameAndPassesTheArguments) {
    auto run = start({"a", "--autostart=1", "b c", ""}, 1500);
    EXPECT_TRUE(pumpUntil([&] { return run->logged("visible 1"); }, 10000));
    EXPECT_EQ(run->arguments(), (std::vector<std::string>{"a", "--autostart=1", "b c", ""}));
    EXPECT_EQ(finish(*run), 0);
}

TEST_F(LinuxRunnerProgram, SecondInstanceShowsTheHiddenFirstAndEndsAtOnce) {
    auto first = start({"--autostart"});
    ASSERT_TRUE(waitListening(*first));
    pumpFor(200);
    EXPECT_FALSE(first->logged("visible 1")) << "started hidden";

    auto quiet = start({"x", "--autostart"});
    EXPECT_EQ(finish(*quiet), 0);
    EXPECT_FALSE(QFile::exists(quiet->log)) << "a second instance never runs the application";
    pumpFor(200);
    EXPECT_FALSE(first->logged("visible 1")) << "an autostarted second instance changes nothing";

    auto second = start({});
    EXPECT_EQ(finish(*second), 0);
    EXPECT_FALSE(QFile::exists(second->log));
    EXPECT_TRUE(pumpUntil([&] { return first->logged("visible 1"); }, 15000));
}

TEST_F(LinuxRunnerProgram, RemoveAutostartRunsUnguardedAndHidden) {
    auto first = start({});
    ASSERT_TRUE(waitListening(*first));

    auto unguarded = start({"--remove-autostart"}, 600);
    EXPECT_EQ(finish(*unguarded), 0);
    EXPECT_TRUE(unguarded->logged("running")) << "the application ran in the second process";
    EXPECT_FALSE(unguarded->logged("visible 1"));
    EXPECT_EQ(unguarded->arguments(), std::vector<std::string>{"--remove-autostart"});
    EXPECT_EQ(first->process->state(), QProcess::Running);
}

}  // namespace
}  // namespace qx::runner
