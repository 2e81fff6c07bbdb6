#pragma once
// Runs programs: to completion with exit code and output, or long-running with an
// exit notification and kill.
#include "base/async/Task.h"
#include "platform/ports/OutputCodePage.h"
#include "platform/ports/SystemTools.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qx {

struct ProcessSpec {
    std::string program;  // an absolute path; never looked up on the search path
    std::vector<std::string> args;
    std::string workingDir;           // empty: inherit
    // Variables set for the program over the inherited environment (name, value).
    std::vector<std::pair<std::string, std::string>> environment;
    std::int64_t timeoutMs = 0;       // run(): 0 = no limit; on expiry the process is killed
    bool hideWindow = true;           // Windows: no console window
    OutputCodePage outputCodePage = OutputCodePage::ansi;  // Windows: how the program writes text
    // The program and every process it starts are one tree: kill() and the time
    // limit end all of it (Linux: a process group; Windows: a job object).
    // endsWithApp: it also ends when this program ends, whatever way (Windows:
    // the whole job, killed when its last handle closes; Linux: the program
    // itself). Off for what must outlive us: the tunnel engine, the update installer.
    bool endsWithApp = false;
    // start() only: when set, that stream is read as it arrives and handed over in
    // chunks on the event loop, all of it before the exit is reported; when not
    // set, the stream goes to the null device (a chatty child never blocks).
    // Chunks are UTF-8, like ProcessResult's streams.
    std::function<void(const std::string& chunk)> onStdout;
    std::function<void(const std::string& chunk)> onStderr;
};

struct ProcessResult {
    bool started = false;   // false: the program could not be started (see error)
    bool timedOut = false;  // killed at the time limit
    bool crashed = false;   // ended by a signal / abnormal termination
    int exitCode = -1;
    // The program's output as UTF-8 on every platform: each runner decodes what
    // the program wrote in the system's text encoding (on Windows the one
    // ProcessSpec::outputCodePage names), and a byte that does not decode
    // becomes U+FFFD. Callers never decode again.
    std::string out;
    std::string err;
    std::string error;      // why it did not start or finish
    bool ok() const { return started && !timedOut && !crashed && exitCode == 0; }
};

// A long-running child. Destroying it does not kill the process: call kill(),
// which ends the process with everything it started.
class ChildProcess {
public:
    virtual ~ChildProcess() = default;
    // False when the program could not be started at all (e.g. it is missing);
    // starting never waits for the program, so a failure the system reports
    // later arrives as an exit (crashed).
    virtual bool started() const = 0;
    virtual bool isRunning() const = 0;
    virtual std::int64_t pid() const = 0;
    virtual void kill() = 0;
    // Called once, on the event loop, when the process has ended (exit code, crashed).
    virtual void onExit(std::function<void(int exitCode, bool crashed)> cb) = 0;
    // Completes with the exit code when the process ends (-1 when it crashed).
    virtual Task<int> finished() = 0;
};

class ProcessRunner {
public:
    virtual ~ProcessRunner() = default;
    virtual Task<ProcessResult> run(ProcessSpec spec) = 0;
    // Output of a started child goes to the ProcessSpec's output handlers, else to the
    // null device.
    virtual std::unique_ptr<ChildProcess> start(ProcessSpec spec) = 0;
};

}  // namespace qx
