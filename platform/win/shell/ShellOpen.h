#pragma once
// Opening a file with the system's default application for its type, through
// the shell's default verb (plain Win32, standard types). The shell may load
// handlers and wait on other programs, so the call runs on a thread of its own
// and its outcome is handed to the event loop.
#include "platform/win/process/ProcessLauncher.h"

#include <functional>
#include <string>

namespace qx::win {

struct ShellOpenOutcome {
    bool done = false;    // the shell took the file
    std::string message;  // why not, when not done
};

// Blocks until the shell has handed the file over (or failed); never shows a
// message box of its own. path: an absolute file path in UTF-8.
ShellOpenOutcome shellOpenNow(const std::string& path);

// shellOpenNow on a short-lived thread; done runs once, through post.
void openWithShell(std::string path, PostToLoop post, std::function<void(const ShellOpenOutcome&)> done);

}  // namespace qx::win
