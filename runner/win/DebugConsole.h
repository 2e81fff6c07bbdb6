#pragma once

namespace qx::runner {

// A console of its own for a GUI program run under a debugger.
void OpenDebugConsole();

}  // namespace qx::runner
