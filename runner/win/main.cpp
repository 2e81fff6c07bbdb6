// The Windows runner: a GUI program whose entry hands everything to the
// shared start-up sequence.
#include <windows.h>

#include "runner/common/RunnerStartup.h"
#include "runner/win/Utf8.h"
#include "runner/win/WinRunnerPlatform.h"

int APIENTRY wWinMain(HINSTANCE, HINSTANCE, wchar_t*, int) {
    qx::runner::WinRunnerPlatform platform;
    return qx::runner::RunRunner(qx::runner::ArgumentsAsUtf8(), platform);
}
