#pragma once
// The recording test engine. In-process tests configure it through state();
// a runner program linked with it reads QX_TEST_ENGINE_LOG (a file that every
// call is appended to, and then fires the first frame by itself) and
// QX_TEST_ENGINE_FAIL (no-controller, no-engine or no-view) and
// QX_TEST_ENGINE_MISSING (a plug-in name this binding then has no entry for).
#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "runner/common/UiEngine.h"

namespace qx::runner::testengine {

enum class Failure { kNone, kNoController, kNoEngine, kNoView };

struct State {
    std::vector<std::string> calls;
    unsigned dpi = 96;
    Failure failure = Failure::kNone;
    // Messages the engine claims, with the result it gives.
    std::map<UINT, std::intptr_t> claimed;
    std::map<UINT, int> offered;
    std::function<void()> nextFrame;
    EngineProject project;
    HWND view = nullptr;
    bool autoFrame = false;
    std::string missingPlugin;
};

State& state();
// Back to defaults; a test calls it first.
void reset();
// Runs the armed next-frame callback once; false when none was armed.
bool fireNextFrame();

}  // namespace qx::runner::testengine
