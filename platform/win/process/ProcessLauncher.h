#pragma once
// Starting programs below the ProcessRunner port, in standard types only: the
// Win32 launcher implements it, the port adapter (WinProcessRunner) awaits it.
// Completion is handed to the event loop through a poster, never delivered on
// the thread that watched the process.
#include "base/async/Clock.h"
#include "platform/ports/OutputCodePage.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qx::win {

// Runs a job on the event loop; may be called from any thread.
using PostToLoop = std::function<void(std::function<void()>)>;

struct LaunchSpec {
    std::string program;            // absolute path, UTF-8; never looked up on the search path
    std::vector<std::string> args;  // UTF-8, quoted by the C runtime rules
    std::string workingDir;         // empty: inherit
    // Variables set over the inherited environment (UTF-8 name, value).
    std::vector<std::pair<std::string, std::string>> environment;
    bool hideWindow = true;         // no console window, hidden main window
    bool captureOutput = true;      // false: standard streams on the null device
    OutputCodePage outputCodePage = OutputCodePage::ansi;  // what the output is decoded from
    std::int64_t timeoutMs = 0;     // 0: no limit; killed when it passes (timer on the launch clock)
    // Started in its own job object, so kill() and the time limit end every
    // process it started too; with endsWithApp the job is killed when its last
    // handle closes (this program's end included).
    bool endsWithApp = false;
    // When set, that stream is read as it arrives and each piece is handed over
    // on the event loop (as UTF-8), all of it before the end; it is then not
    // collected into the outcome.
    std::function<void(const std::string& chunk)> onStdout;
    std::function<void(const std::string& chunk)> onStderr;
};

struct LaunchOutcome {
    bool started = false;
    bool timedOut = false;  // killed at the time limit
    bool killed = false;    // ended by kill() or the time limit
    bool crashed = false;   // ended by an exception status, or killed
    int exitCode = -1;
    std::string out;        // standard output and error, as UTF-8
    std::string err;
    std::string error;      // why it did not start or finish
};

class LaunchedProcess {
public:
    virtual ~LaunchedProcess() = default;
    virtual bool started() const = 0;
    virtual bool running() const = 0;
    virtual std::int64_t pid() const = 0;
    virtual void kill() = 0;  // the process and everything it started
};

class ProcessLauncher {
public:
    using Done = std::function<void(const LaunchOutcome&)>;
    virtual ~ProcessLauncher() = default;
    // Never blocks on the program. `done` runs once, through `post`, after the
    // program ended and its output was read, or when it could not be started.
    // Call on the event loop: the time limit is a timer of `clock`.
    virtual std::shared_ptr<LaunchedProcess> launch(LaunchSpec spec, Clock& clock, PostToLoop post, Done done) = 0;
};

}  // namespace qx::win
