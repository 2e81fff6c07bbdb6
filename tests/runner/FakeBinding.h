#pragma once
// A recording engine binding for the shared start-up tests (no windows).
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runner/common/UiEngine.h"

namespace qx::runner::fake {

struct Journal {
    std::vector<std::string> calls;
    bool giveController = true;
    bool giveEngine = true;
    bool giveView = true;
    std::string missingPlugin;  // the binding has no entry for this plug-in
    std::function<void()> nextFrame;
    EngineProject project;
};

Journal& journal();
void resetJournal();

class FakeEngineApi final : public UiEngineApi {
public:
    std::unique_ptr<UiViewController> CreateViewController(int width, int height,
                                                           const EngineProject& project) override;
    unsigned GetDpiForMonitor(NativeMonitor) override { return 96; }
    void ResyncOutputStreams() override { journal().calls.push_back("ResyncOutputStreams"); }
};

}  // namespace qx::runner::fake
