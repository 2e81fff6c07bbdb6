#pragma once
// The UI toolkit side of the entry on Qt: error view, the boot view as the
// window (made by the factory the entry gives), first frame, exit. Hosted by
// the runner's engine, the boot view goes inside the engine's view instead,
// and the runner shows its window at the first frame.
#include "app/core/startup/StartupPorts.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace qx {

class QtUiHost final : public UiHost {
public:
    static constexpr int kWidth = 1280, kHeight = 720;

    // showWindow false: started with a launch flag, the window stays hidden. makeBootView
    // builds the root view (empty: a bare window).
    explicit QtUiHost(bool showWindow, std::function<QWidget*()> makeBootView = {});
    // Hosted: the boot view fills `engineView`, which the engine owns and shows.
    QtUiHost(QWidget* engineView, std::function<QWidget*()> makeBootView);
    ~QtUiHost() override;

    // The engine's view the application object carries when a runner's engine hosts it, or null.
    static QWidget* engineView();

    void ensureBinding() override;
    void installErrorView() override;
    Task<void> requestPortraitUp() override;
    void runBootView() override;
    // Asked before the boot view exists (by the view's own making), the action waits for it.
    void onFirstFrame(std::function<void()> action) override;
    void exitProcess(int code) override;

    // Set once exitProcess ran (the loop may not be running yet).
    std::optional<int> exitCode() const { return exitCode_; }
    QWidget* window() const { return window_; }

private:
    class FirstFrameFilter;
    bool show_;
    QPointer<QWidget> engineView_;
    std::function<QWidget*()> makeBootView_;
    std::unique_ptr<QWidget> owned_;  // the window, unless the engine's view holds it
    QPointer<QWidget> window_;
    std::vector<std::function<void()>> beforeView_;
    std::optional<int> exitCode_;
};

}  // namespace qx
