#include "app/core/desktop/WinAutostart.h"

#include "base/async/Combinators.h"
#include "base/async/OffLoop.h"
#include "app/core/util/Random.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <array>

namespace qx {

namespace {

std::string envValue(const char* name) { return qEnvironmentVariable(name).toStdString(); }

}  // namespace

WinAutostart::Env WinAutostart::Env::current() {
    Env e;
    e.executable = QDir::toNativeSeparators(QCoreApplication::applicationFilePath()).toStdString();
    e.userId = envValue("USERDOMAIN") + "\\" + envValue("USERNAME");
    e.tempDir = envValue("TEMP");
    if (e.tempDir.empty()) e.tempDir = QDir::toNativeSeparators(QDir::tempPath()).toStdString();
    return e;
}

WinAutostart::WinAutostart(ProcessRunner& runner, Env env, Clock& clock, StoredTaskReader reader)
    : runner_(runner), env_(std::move(env)), clock_(clock), reader_(std::move(reader)) {}

Task<WinAutostart::Answer> WinAutostart::_chayThat(std::string tool, std::vector<std::string> args) {
    ProcessSpec spec{systemToolPath(tool), std::move(args)};
    spec.timeoutMs = 0;  // never killed: only our wait is bounded
    spec.outputCodePage = OutputCodePage::console;  // schtasks and reg write a pipe in it
    Answer a;
    try {
        auto run = runner_.run(std::move(spec));
        auto r = co_await withTimeout(clock_, std::move(run), kToolLimitMs);
        if (r && r->started && !r->timedOut && !r->crashed) {
            a.code = r->exitCode;
            a.out = r->out;
        }
    } catch (...) {
        a = Answer{};
    }
    co_return a;
}

Task<WinAutostart::Answer> WinAutostart::queryTask() {
    if (!reader_) {
        autostart::Args args = autostart::queryTaskArgs();
        Answer a = co_await _chayThat("schtasks", std::move(args));
        co_return a;
    }
    Answer a;
    try {
        std::function<StoredTask()> work = [reader = reader_] { return reader(autostart::kTaskName); };
        auto read = offLoop(std::move(work));
        // A scheduler that never answers holds a worker thread, not the caller.
        const auto stored = co_await withTimeout(clock_, std::move(read), kToolLimitMs);
        if (stored && stored->state == StoredTask::State::found) {
            a.code = 0;
            a.out = stored->xml;
        } else if (stored && stored->state == StoredTask::State::absent) {
            a.code = 1;
        }
    } catch (...) {
        a = Answer{};
    }
    co_return a;
}

Task<bool> WinAutostart::isEnabled() {
    const Answer a = co_await queryTask();
    co_return a.code == 0 && xmlTroDungExe(a.out, env_.executable);
}

std::string WinAutostart::writeTaskFile() {
    const QString name = QStringLiteral("quorvex_autostart_task-%1.xml").arg(QString::fromStdString(Random::instance().hex(12)));
    const QString path = QDir(QString::fromStdString(env_.tempDir)).filePath(name);
    QFile f(path);
    // Made new or not at all: a file someone laid in wait under this name is never written through.
    if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return {};
    const std::string bytes = _utf16leBom(taskXml(env_.executable, env_.userId));
    const bool ok = f.write(bytes.data(), static_cast<qint64>(bytes.size())) == static_cast<qint64>(bytes.size()) &&
                    f.flush();
    f.close();
    if (!ok) {
        QFile::remove(path);
        return {};
    }
    return QDir::toNativeSeparators(path).toStdString();
}

Task<bool> WinAutostart::enable() {
    const std::string file = writeTaskFile();
    if (file.empty()) co_return false;
    autostart::Args args = autostart::createTaskArgs(file);
    const Answer a = co_await _chayThat("schtasks", std::move(args));
    QFile::remove(QString::fromStdString(file));
    if (a.code != 0) co_return false;
    const bool on = co_await isEnabled();
    co_return on;
}

Task<bool> WinAutostart::disable() {
    autostart::Args args = autostart::deleteTaskArgs();
    const Answer del = co_await _chayThat("schtasks", std::move(args));
    if (del.code == 0) co_return true;
    const Answer q = co_await queryTask();
    if (q.code == -1) co_return false;
    if (q.code != 0) co_return true;  // no such task
    co_return !xmlTroDungExe(q.out, env_.executable);
}

Task<DiCuRun> WinAutostart::migrateLegacyRun() {
    static const QRegularExpression runValue(QStringLiteral("^\\s*Quorvex\\s+REG_(EXPAND_)?SZ\\s+\\S"),
                                             QRegularExpression::MultilineOption);
    static const QRegularExpression approved(QStringLiteral("^\\s*Quorvex\\s+REG_BINARY\\s+([0-9A-Fa-f]{2})"),
                                             QRegularExpression::MultilineOption);
    autostart::Args queryRun = autostart::regQueryArgs(autostart::kRunKey);
    const Answer run = co_await _chayThat("reg", std::move(queryRun));
    if (run.code != 0 || !runValue.match(QString::fromStdString(run.out)).hasMatch()) co_return DiCuRun::khong;

    autostart::Args queryApproved = autostart::regQueryArgs(autostart::kApprovedKey);
    const Answer sa = co_await _chayThat("reg", std::move(queryApproved));
    bool enabled = true;
    if (sa.code == 0) {
        const auto m = approved.match(QString::fromStdString(sa.out));
        if (m.hasMatch()) enabled = (m.captured(1).toInt(nullptr, 16) % 2) == 0;
    }
    autostart::Args deleteRun = autostart::regDeleteArgs(autostart::kRunKey);
    co_await _chayThat("reg", std::move(deleteRun));
    autostart::Args deleteApproved = autostart::regDeleteArgs(autostart::kApprovedKey);
    co_await _chayThat("reg", std::move(deleteApproved));
    if (!enabled) co_return DiCuRun::xoaCu;
    co_await enable();
    co_return DiCuRun::xoaCuVaBat;
}

Task<bool> WinAutostart::removeLegacyRun() {
    bool gone = true;
    const std::array<const char*, 2> keys{autostart::kRunKey, autostart::kApprovedKey};
    for (const char* key : keys) {
        autostart::Args del = autostart::regDeleteArgs(key);
        const Answer d = co_await _chayThat("reg", std::move(del));
        if (d.code == 0) continue;
        // Not deleted: fine when it is not there (reg answers 1), not when it could not be told.
        autostart::Args query = autostart::regQueryArgs(key);
        const Answer q = co_await _chayThat("reg", std::move(query));
        if (q.code == 0 || q.code == -1) gone = false;
    }
    co_return gone;
}

Task<bool> WinAutostart::removeAll() {
    const bool task = co_await disable();
    const bool legacy = co_await removeLegacyRun();
    co_return task && legacy;
}

}  // namespace qx
