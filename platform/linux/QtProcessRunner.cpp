#include "platform/linux/QtProcessRunner.h"

#include "base/async/Deferred.h"

#include <QFileInfo>
#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringDecoder>
#include <QStringList>

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace qx {

namespace {

// The port's rule: output is UTF-8. Programs write in the locale's encoding;
// what does not decode becomes U+FFFD rather than passing on as stray bytes.
std::string outputText(const QByteArray& bytes) { return QString::fromLocal8Bit(bytes).toStdString(); }

QStringList toArgs(const std::vector<std::string>& args) {
    QStringList out;
    for (const auto& a : args) out << QString::fromStdString(a);
    return out;
}

void prepare(QProcess& p, const ProcessSpec& spec) {
    p.setProgram(QString::fromStdString(spec.program));
    p.setArguments(toArgs(spec.args));
    if (!spec.workingDir.empty()) p.setWorkingDirectory(QString::fromStdString(spec.workingDir));
    if (!spec.environment.empty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const auto& [name, value] : spec.environment)
            env.insert(QString::fromStdString(name), QString::fromStdString(value));
        p.setProcessEnvironment(env);
    }
    // Its own process group: what the program starts (yt-dlp's ffmpeg) is ended
    // with it. One that must end with us gets the kernel's word for it (the
    // program itself; a process group has no such thing).
    const bool endsWithUs = spec.endsWithApp;
    p.setChildProcessModifier([endsWithUs] {
        ::setpgid(0, 0);
        if (endsWithUs) ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    });
}

// The whole group of a child that is still ours (not yet reaped, so its id
// still names the group), then the child itself.
void killTree(QProcess& p) {
    if (p.state() == QProcess::NotRunning) return;
    const qint64 pid = p.processId();
    if (pid > 0) ::kill(-static_cast<pid_t>(pid), SIGKILL);
    p.kill();
}

// Shared between the QProcess signal handlers and the awaiting coroutine.
struct RunState {
    Deferred<ProcessResult> done;
    ProcessResult result;
    QProcess* proc = nullptr;
    TimerId timer = 0;
};

class QtChild final : public ChildProcess {
public:
    explicit QtChild(const ProcessSpec& spec) {
        // Not parented: the owner decides when the process dies, not QObject teardown.
        proc_ = new QProcess();
        prepare(*proc_, spec);
        onStdout_ = spec.onStdout;
        onStderr_ = spec.onStderr;
        if (onStdout_)
            QObject::connect(proc_, &QProcess::readyReadStandardOutput, proc_, [this] { drainOut(); });
        else
            proc_->setStandardOutputFile(QProcess::nullDevice());
        if (onStderr_)
            QObject::connect(proc_, &QProcess::readyReadStandardError, proc_, [this] { drainErr(); });
        else
            proc_->setStandardErrorFile(QProcess::nullDevice());
        QObject::connect(proc_, &QProcess::finished, proc_, [this](int code, QProcess::ExitStatus st) {
            drainOut();
            drainErr();
            ended(st == QProcess::CrashExit ? -1 : code, st == QProcess::CrashExit);
        });
        QObject::connect(proc_, &QProcess::errorOccurred, proc_, [this](QProcess::ProcessError e) {
            if (e != QProcess::FailedToStart) return;
            started_ = false;
            ended(-1, true);
        });
        // Never wait on the loop for the program to come up: a program that is
        // not there is known at once, any later failure arrives as an exit.
        const QFileInfo file(proc_->program());
        if (!file.isFile() || !file.isExecutable()) {
            ended(-1, true);
            return;
        }
        proc_->start();
        started_ = proc_->state() != QProcess::NotRunning;
        pid_ = proc_->processId();
    }
    ~QtChild() override {
        // Leave the process running (its owner kills it); only drop our handle.
        proc_->disconnect();
        if (proc_->state() != QProcess::NotRunning) {
            // QProcess kills its child in its destructor: detach by leaking the
            // QProcess object on purpose, so the child is not taken down with us.
            return;
        }
        proc_->deleteLater();
    }

    bool started() const override { return started_; }
    bool isRunning() const override { return proc_->state() != QProcess::NotRunning && !exited_; }
    std::int64_t pid() const override { return pid_; }
    void kill() override { killTree(*proc_); }
    void onExit(std::function<void(int, bool)> cb) override {
        if (exited_) {
            cb(code_, crashed_);
            return;
        }
        callbacks_.push_back(std::move(cb));
    }
    Task<int> finished() override { return done_.task(); }

private:
    void drainOut() {
        if (!onStdout_) return;
        const QByteArray b = proc_->readAllStandardOutput();
        // Stateful: a letter split between two reads is decoded whole.
        if (!b.isEmpty()) onStdout_(QString(outDecoder_(b)).toStdString());
    }
    void drainErr() {
        if (!onStderr_) return;
        const QByteArray b = proc_->readAllStandardError();
        if (!b.isEmpty()) onStderr_(QString(errDecoder_(b)).toStdString());
    }
    void ended(int code, bool crashed) {
        if (exited_) return;
        exited_ = true;
        code_ = code;
        crashed_ = crashed;
        auto cbs = std::move(callbacks_);
        for (auto& cb : cbs) cb(code, crashed);
        done_.resolve(crashed ? -1 : code);
    }

    QProcess* proc_;
    bool started_ = false;
    bool exited_ = false;
    bool crashed_ = false;
    int code_ = -1;
    std::int64_t pid_ = 0;
    std::vector<std::function<void(int, bool)>> callbacks_;
    std::function<void(const std::string&)> onStdout_;
    std::function<void(const std::string&)> onStderr_;
    QStringDecoder outDecoder_{QStringConverter::System};
    QStringDecoder errDecoder_{QStringConverter::System};
    Deferred<int> done_;
};

}  // namespace

Task<ProcessResult> QtProcessRunner::run(ProcessSpec spec) {
    auto st = std::make_shared<RunState>();
    auto* p = new QProcess();
    st->proc = p;
    prepare(*p, spec);

    auto finish = [st, this]() {
        if (st->done.isSettled()) return;
        if (st->timer) clock_.cancel(st->timer);
        st->result.out = outputText(st->proc->readAllStandardOutput());
        st->result.err = outputText(st->proc->readAllStandardError());
        st->proc->deleteLater();
        st->done.resolve(st->result);
    };
    QObject::connect(p, &QProcess::finished, p, [st, finish](int code, QProcess::ExitStatus status) {
        st->result.exitCode = code;
        st->result.crashed = status == QProcess::CrashExit;
        finish();
    });
    QObject::connect(p, &QProcess::errorOccurred, p, [st, finish](QProcess::ProcessError e) {
        if (e != QProcess::FailedToStart) return;
        st->result.started = false;
        st->result.error = st->proc->errorString().toStdString();
        finish();
    });
    QObject::connect(p, &QProcess::started, p, [st] { st->result.started = true; });

    if (spec.timeoutMs > 0) {
        st->timer = clock_.singleShot(spec.timeoutMs, [st] {
            st->timer = 0;
            if (st->done.isSettled()) return;
            st->result.timedOut = true;
            st->result.error = "timed out";
            killTree(*st->proc);  // finished() follows and settles the result
        });
    }
    p->start();
    ProcessResult r = co_await st->done;
    co_return r;
}

std::unique_ptr<ChildProcess> QtProcessRunner::start(ProcessSpec spec) { return std::make_unique<QtChild>(spec); }

}  // namespace qx
