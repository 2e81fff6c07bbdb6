#pragma once
// ProcessLauncher over CreateProcessW: absolute program path, C runtime quoting,
// only the child's own pipe ends inherited, output read through overlapped pipes
// by one watcher thread per process (no deadlock on large output), completion
// posted to the event loop. Plain Win32 and standard C++.
#include "platform/win/process/ProcessLauncher.h"

namespace qx::win {

class Win32Launcher final : public ProcessLauncher {
public:
    std::shared_ptr<LaunchedProcess> launch(LaunchSpec spec, Clock& clock, PostToLoop post, Done done) override;

    // Output kept per stream; the rest is read and dropped so the child never blocks.
    static constexpr std::size_t kMaxOutputBytes = 64u * 1024 * 1024;
    // After the program ended, how long its pipes may stay open (a grandchild
    // holding them) before the watcher stops reading.
    static constexpr unsigned kDrainAfterExitMs = 2000;
};

}  // namespace qx::win
