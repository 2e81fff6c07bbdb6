#pragma once
#include "base/async/Clock.h"
#include "platform/ports/ProcessRunner.h"

namespace qx {

// ProcessRunner over QProcess; time limits run on the injected clock.
class QtProcessRunner final : public ProcessRunner {
public:
    explicit QtProcessRunner(Clock& clock = Clock::instance()) : clock_(clock) {}
    Task<ProcessResult> run(ProcessSpec spec) override;
    std::unique_ptr<ChildProcess> start(ProcessSpec spec) override;

private:
    Clock& clock_;
};

}  // namespace qx
