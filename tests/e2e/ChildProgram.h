#pragma once
// One of our programs as a child process in a process group of its own, for the
// whole-process tests and benchmarks: its output goes to a file (the start-up
// marks are read back from there), SIGTERM ends it, and the whole group is
// killed when the object goes, so no child outlives a failed test.
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <string>

namespace qx::e2e {

class ChildProgram {
public:
    ChildProgram() = default;
    ~ChildProgram();
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    // Starts program with env, its stdout and stderr going to logFile; false with *error set on failure.
    bool start(const QString& program, const QStringList& args, const QProcessEnvironment& env,
               const QString& logFile, std::string* error);
    qint64 pid() const { return pid_; }
    bool running() const { return proc_.state() != QProcess::NotRunning; }

    // What the program wrote so far.
    std::string output() const;
    // The milliseconds of its "QXBOOT <step> <ms> <µs>" line; nullopt while there is none.
    std::optional<std::int64_t> mark(const std::string& step) const;
    // The same mark counted from the moment start() launched the program, to the
    // microsecond (by the line's monotonic clock, which the kernel's record of
    // the process's start, in 10 ms steps, cannot match); nullopt without one.
    std::optional<double> sinceLaunchMs(const std::string& step) const;

    // VmRSS of the running process in KiB (/proc/<pid>/status); -1 when it cannot be read.
    long residentKiB() const;
    // Whether a file whose path holds `part` is mapped into the running process (/proc/<pid>/maps).
    bool maps(const std::string& part) const;

    // SIGTERM, then waits up to maxMs (the event loop runs); true when it ended in time.
    bool terminate(int maxMs);
    bool exitedNormally() const { return !running() && proc_.exitStatus() == QProcess::NormalExit; }
    int exitCode() const { return proc_.exitCode(); }

    // SIGKILL to the whole group (the program and whatever it started), then reaps it.
    void killGroup();

private:
    // The words after "QXBOOT <step> " of the step's first line.
    std::optional<std::string> markLine(const std::string& step) const;

    QProcess proc_;
    std::int64_t launchedUs_ = 0;  // the monotonic clock just before the launch
    QString log_;
    qint64 pid_ = 0;
};

}  // namespace qx::e2e
