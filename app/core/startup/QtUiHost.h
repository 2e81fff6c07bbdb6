#pragma once
// The UI toolkit side of the entry on Qt: error view, boot view hand-over (a
// placeholder window until the boot view exists), first frame, exit.
#include "app/core/startup/StartupPorts.h"

#include <memory>

class QWidget;

namespace qx {

class QtUiHost final : public UiHost {
public:
    // showWindow false: started with a launch flag, the window stays hidden.
    explicit QtUiHost(bool showWindow);
    ~QtUiHost() override;

    void ensureBinding() override;
    void installErrorView() override;
    Task<void> requestPortraitUp() override;
    void runBootView() override;
    void onFirstFrame(std::function<void()> action) override;
    void exitProcess(int code) override;

    // Set once exitProcess ran (the loop may not be running yet).
    std::optional<int> exitCode() const { return exitCode_; }
    QWidget* window() const { return window_.get(); }

private:
    class FirstFrameFilter;
    bool show_;
    std::unique_ptr<QWidget> window_;
    std::optional<int> exitCode_;
};

}  // namespace qx
