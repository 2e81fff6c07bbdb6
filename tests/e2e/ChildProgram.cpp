#include "ChildProgram.h"

#include <QFile>

#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <sys/types.h>
#include <unistd.h>

namespace qx::e2e {

namespace {
// The clock the program prints its marks by (steady_clock is CLOCK_MONOTONIC here).
std::int64_t monotonicUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}  // namespace

ChildProgram::~ChildProgram() { killGroup(); }

bool ChildProgram::start(const QString& program, const QStringList& args, const QProcessEnvironment& env,
                         const QString& logFile, std::string* error) {
    log_ = logFile;
    proc_.setProcessEnvironment(env);
    proc_.setProcessChannelMode(QProcess::MergedChannels);
    proc_.setStandardOutputFile(logFile, QIODevice::Truncate);
    proc_.setStandardInputFile(QProcess::nullDevice());
    // Its own group: what it starts can be found and ended with it.
    proc_.setChildProcessModifier([] { ::setpgid(0, 0); });
    launchedUs_ = monotonicUs();
    proc_.start(program, args);
    if (!proc_.waitForStarted(10'000)) {
        *error = "could not start " + program.toStdString() + ": " + proc_.errorString().toStdString();
        return false;
    }
    pid_ = proc_.processId();
    return true;
}

std::string ChildProgram::output() const {
    QFile f(log_);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll().toStdString();
}

std::optional<std::string> ChildProgram::markLine(const std::string& step) const {
    std::istringstream in(output());
    const std::string prefix = "QXBOOT " + step + " ";
    for (std::string line; std::getline(in, line);)
        if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
    return std::nullopt;
}

std::optional<std::int64_t> ChildProgram::mark(const std::string& step) const {
    const auto words = markLine(step);
    std::int64_t ms = 0;
    if (!words || !(std::istringstream(*words) >> ms)) return std::nullopt;
    return ms;
}

std::optional<double> ChildProgram::sinceLaunchMs(const std::string& step) const {
    const auto words = markLine(step);
    std::int64_t ms = 0, us = 0;
    if (!words || !(std::istringstream(*words) >> ms >> us) || us < launchedUs_) return std::nullopt;
    return double(us - launchedUs_) / 1000.0;
}

long ChildProgram::residentKiB() const {
    if (!running() || pid_ <= 0) return -1;
    std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("VmRSS:", 0) != 0) continue;
        try {
            return std::stol(line.substr(6));
        } catch (...) {
            return -1;
        }
    }
    return -1;
}

bool ChildProgram::maps(const std::string& part) const {
    if (!running() || pid_ <= 0) return false;
    std::ifstream in("/proc/" + std::to_string(pid_) + "/maps");
    for (std::string line; std::getline(in, line);)
        if (line.find(part) != std::string::npos) return true;
    return false;
}

bool ChildProgram::terminate(int maxMs) {
    if (!running()) return true;
    ::kill(static_cast<pid_t>(pid_), SIGTERM);
    return proc_.waitForFinished(maxMs);
}

void ChildProgram::killGroup() {
    if (pid_ <= 0) return;
    ::kill(-static_cast<pid_t>(pid_), SIGKILL);
    if (running()) proc_.waitForFinished(5000);
}

}  // namespace qx::e2e
