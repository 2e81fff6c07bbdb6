#pragma once
// Starting the engine inside a freshly created host window: view controller,
// plug-ins, embedding and the first-frame action.
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "runner/common/UiEngine.h"

namespace qx::runner {

// What the host window offers to the start-up.
struct EngineViewHost {
    std::function<void(NativeWindow content)> embedContent;
    std::function<bool()> showHost;
    // Tells the person why the program cannot start (a message box on Windows).
    std::function<void(const std::string& message)> reportFatal;
};

// Replaces `controller` by a new one of width x height pixels. Returns false
// when a required plug-in is missing (nothing is started; reported on `errors`
// and through the host), when the engine gave no controller (reported on
// `errors`) or the controller has no engine or view. The host must outlive the
// controller.
bool StartEngineView(UiEngineApi& api, const EngineProject& project, int width, int height, bool startHidden,
                     const EngineViewHost& host, std::unique_ptr<UiViewController>& controller,
                     std::ostream& errors);

}  // namespace qx::runner
