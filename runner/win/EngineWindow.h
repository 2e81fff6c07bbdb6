#pragma once
// The host window with the UI engine's view as its content.
#include <memory>

#include "runner/common/EngineProject.h"
#include "runner/common/UiEngine.h"
#include "runner/win/Win32Window.h"

namespace qx::runner {

class EngineWindow : public Win32Window {
public:
    EngineWindow(const EngineProject& project, bool startHidden);
    ~EngineWindow() override;

    UiViewController* viewController() const { return viewController_.get(); }

protected:
    LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept override;
    bool AfterCreate() override;
    void BeforeDestroy() override;

private:
    EngineProject project_;
    std::unique_ptr<UiViewController> viewController_;
    bool startHidden_;
};

}  // namespace qx::runner
