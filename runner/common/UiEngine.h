#pragma once
// The UI engine as the runner uses it, in standard types only: a window handle
// is an opaque pointer (HWND on Windows, QWidget* in the Linux stand-in).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "runner/common/EngineProject.h"

namespace qx::runner {

using NativeWindow = void*;
using NativeMonitor = void*;

// The engine's per-plug-in registrar, handed to a plug-in's registration entry.
struct UiPluginRegistrar;

// One running engine instance (the application library loaded and started).
class UiEngine {
public:
    virtual ~UiEngine() = default;
    // Runs once, on the UI thread, after the next frame has been drawn.
    virtual void SetNextFrameCallback(std::function<void()> callback) = 0;
    virtual void ReloadSystemFonts() = 0;
    virtual UiPluginRegistrar* GetRegistrarForPlugin(std::string_view pluginName) = 0;
};

class UiView {
public:
    virtual ~UiView() = default;
    virtual NativeWindow GetNativeWindow() = 0;
};

// Owns the engine and its view; destroying it destroys both.
class UiViewController {
public:
    virtual ~UiViewController() = default;
    virtual UiEngine* engine() = 0;
    virtual UiView* view() = 0;
    // A top-level window message offered to the engine first; a value means handled.
    virtual std::optional<std::intptr_t> HandleTopLevelWindowProc(NativeWindow window, unsigned message,
                                                                  std::uintptr_t wparam,
                                                                  std::intptr_t lparam) = 0;
    virtual void ForceRedraw() = 0;
};

// The engine library's entry points.
class UiEngineApi {
public:
    virtual ~UiEngineApi() = default;
    // A view controller of width x height pixels with an engine made from the
    // project; nullptr when the engine gives none.
    virtual std::unique_ptr<UiViewController> CreateViewController(int width, int height,
                                                                   const EngineProject& project) = 0;
    virtual unsigned GetDpiForMonitor(NativeMonitor monitor) = 0;
    // After a new console was opened, the engine rebinds its own output streams.
    virtual void ResyncOutputStreams() = 0;
    // An engine whose toolkit must pump the thread's messages itself runs that
    // loop here until the quit message and returns its exit code; without one
    // the runner runs a plain message loop.
    virtual std::optional<int> RunMessageLoop() { return std::nullopt; }
};

// The engine this program is linked with (the real engine library's binding,
// the Qt stand-in on Linux, or the recording test engine).
UiEngineApi& DefaultUiEngine();

}  // namespace qx::runner
