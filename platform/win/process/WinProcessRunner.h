#pragma once
// The ProcessRunner port on Windows: the Win32 launcher's outcomes as tasks on
// the event loop, and long-running children with exit notification and kill.
#include "base/async/Clock.h"
#include "platform/ports/ProcessRunner.h"
#include "platform/win/process/ProcessLauncher.h"

namespace qx {

class WinProcessRunner final : public ProcessRunner {
public:
    // post: hands a job to the event loop from any thread (loopPoster() in the
    // application). The launcher, clock and loop outlive the runner.
    WinProcessRunner(win::ProcessLauncher& launcher, win::PostToLoop post, Clock& clock = Clock::instance());

    Task<ProcessResult> run(ProcessSpec spec) override;
    std::unique_ptr<ChildProcess> start(ProcessSpec spec) override;

    // A poster to the Qt event loop of the calling thread (made on the UI thread).
    static win::PostToLoop loopPoster();

private:
    win::ProcessLauncher& launcher_;
    win::PostToLoop post_;
    Clock& clock_;
};

}  // namespace qx
