#include "runner/win/DebugConsole.h"

#include <windows.h>
#include <io.h>

#include <cstdio>
#include <iostream>

#include "runner/common/UiEngine.h"

namespace qx::runner {

void OpenDebugConsole() {
    if (!AllocConsole()) return;
    FILE* reopened = nullptr;
    if (freopen_s(&reopened, "CONOUT$", "w", stdout) != 0) _dup2(_fileno(stdout), 1);
    if (freopen_s(&reopened, "CONOUT$", "w", stderr) != 0) _dup2(_fileno(stdout), 2);
    std::ios::sync_with_stdio();
    DefaultUiEngine().ResyncOutputStreams();
}

}  // namespace qx::runner
