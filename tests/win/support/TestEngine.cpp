#include "tests/win/support/TestEngine.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <utility>

#include "platform/ports/PluginRegistrar.h"
#include "runner/common/NativePlugins.h"

namespace qx::runner {

struct UiPluginRegistrar {
    std::string pluginName;
};

namespace testengine {
namespace {

constexpr wchar_t kViewClass[] = L"QxTestEngineView";
constexpr wchar_t kHolderClass[] = L"QxTestEngineHolder";
constexpr UINT kFrameMessage = WM_APP + 7;

std::string ToNarrow(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return out;
}

void record(std::string line) {
    if (const char* path = std::getenv("QX_TEST_ENGINE_LOG")) {
        if (FILE* file = std::fopen(path, "ab")) {
            std::fprintf(file, "%s\n", line.c_str());
            std::fclose(file);
        }
    }
    state().calls.push_back(std::move(line));
}

LRESULT CALLBACK ViewProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == kFrameMessage) {
        fireNextFrame();
        return 0;
    }
    if (message == WM_PAINT) {
        PAINTSTRUCT paint;
        BeginPaint(window, &paint);
        EndPaint(window, &paint);
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

void registerClasses() {
    static bool done = false;
    if (done) return;
    WNDCLASSW view{};
    view.lpfnWndProc = ViewProc;
    view.hInstance = GetModuleHandleW(nullptr);
    view.lpszClassName = kViewClass;
    RegisterClassW(&view);
    WNDCLASSW holder{};
    holder.lpfnWndProc = DefWindowProcW;
    holder.hInstance = GetModuleHandleW(nullptr);
    holder.lpszClassName = kHolderClass;
    RegisterClassW(&holder);
    done = true;
}

class Engine final : public UiEngine {
public:
    void SetNextFrameCallback(std::function<void()> callback) override {
        record("SetNextFrameCallback");
        state().nextFrame = std::move(callback);
        if (state().autoFrame && state().view) PostMessageW(state().view, kFrameMessage, 0, 0);
    }
    void ReloadSystemFonts() override { record("ReloadSystemFonts"); }
    UiPluginRegistrar* GetRegistrarForPlugin(std::string_view name) override {
        record("GetRegistrarForPlugin " + std::string(name));
        registrars_.push_back(std::make_unique<UiPluginRegistrar>(UiPluginRegistrar{std::string(name)}));
        return registrars_.back().get();
    }

private:
    std::vector<std::unique_ptr<UiPluginRegistrar>> registrars_;
};

class View final : public UiView {
public:
    View() {
        registerClasses();
        // Made before the host takes it, as a real engine's view is.
        holder_ = CreateWindowExW(0, kHolderClass, L"", WS_OVERLAPPED, 0, 0, 100, 100, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
        window_ = CreateWindowExW(0, kViewClass, L"", WS_CHILD | WS_VISIBLE, 0, 0, 100, 100, holder_, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
        state().view = window_;
    }
    ~View() override {
        if (IsWindow(window_)) DestroyWindow(window_);
        if (IsWindow(holder_)) DestroyWindow(holder_);
        if (state().view == window_) state().view = nullptr;
    }
    NativeWindow GetNativeWindow() override { return window_; }

private:
    HWND holder_ = nullptr;
    HWND window_ = nullptr;
};

class Controller final : public UiViewController {
public:
    Controller(bool withEngine, bool withView) {
        if (withEngine) engine_ = std::make_unique<Engine>();
        if (withView) view_ = std::make_unique<View>();
    }
    ~Controller() override {
        view_.reset();
        engine_.reset();
        record("DestroyViewController");
    }
    UiEngine* engine() override { return engine_.get(); }
    UiView* view() override { return view_.get(); }
    std::optional<std::intptr_t> HandleTopLevelWindowProc(NativeWindow, unsigned message, std::uintptr_t,
                                                          std::intptr_t) override {
        ++state().offered[message];
        const auto it = state().claimed.find(message);
        if (it == state().claimed.end()) return std::nullopt;
        return it->second;
    }
    void ForceRedraw() override {
        record("ForceRedraw");
        if (view_) InvalidateRect(static_cast<HWND>(view_->GetNativeWindow()), nullptr, FALSE);
    }

private:
    std::unique_ptr<Engine> engine_;
    std::unique_ptr<View> view_;
};

class Api final : public UiEngineApi {
public:
    std::unique_ptr<UiViewController> CreateViewController(int width, int height,
                                                           const EngineProject& project) override {
        record("CreateViewController " + std::to_string(width) + "x" + std::to_string(height));
        record("project " + ToNarrow(project.assetFolderPath) + " " + ToNarrow(project.icuDataPath) + " " +
               ToNarrow(project.appLibraryPath) + " entry=" + project.entryPointName);
        record("args " + std::to_string(project.entryArguments.size()));
        for (const std::string& argument : project.entryArguments) record("arg " + argument);
        state().project = project;
        switch (state().failure) {
            case Failure::kNoController: return nullptr;
            case Failure::kNoEngine: return std::make_unique<Controller>(false, true);
            case Failure::kNoView: return std::make_unique<Controller>(true, false);
            case Failure::kNone: break;
        }
        return std::make_unique<Controller>(true, true);
    }
    unsigned GetDpiForMonitor(NativeMonitor) override {
        record("GetDpiForMonitor");
        return state().dpi;
    }
    void ResyncOutputStreams() override { record("ResyncOutputStreams"); }
};

template <std::size_t I>
void RecordRegistration(UiPluginRegistrar* registrar) {
    record("Register " + std::string(plugin_names::kAll[I]) + " with " +
           (registrar ? registrar->pluginName : std::string("null")));
}

template <std::size_t... I>
constexpr std::array<PluginRegistrationEntry, sizeof...(I)> MakeEntries(std::index_sequence<I...>) {
    return {&RecordRegistration<I>...};
}

constexpr auto kEntries = MakeEntries(std::make_index_sequence<std::size(plugin_names::kAll)>{});

State fromEnvironment() {
    State s;
    s.autoFrame = std::getenv("QX_TEST_ENGINE_LOG") != nullptr;
    if (const char* missing = std::getenv("QX_TEST_ENGINE_MISSING")) s.missingPlugin = missing;
    if (const char* failure = std::getenv("QX_TEST_ENGINE_FAIL")) {
        const std::string_view f(failure);
        if (f == "no-controller") s.failure = Failure::kNoController;
        if (f == "no-engine") s.failure = Failure::kNoEngine;
        if (f == "no-view") s.failure = Failure::kNoView;
    }
    return s;
}

}  // namespace

State& state() {
    static State s = fromEnvironment();
    return s;
}

void reset() { state() = fromEnvironment(); }

bool fireNextFrame() {
    std::function<void()> callback = std::move(state().nextFrame);
    state().nextFrame = nullptr;
    if (!callback) return false;
    callback();
    return true;
}

}  // namespace testengine

UiEngineApi& DefaultUiEngine() {
    static testengine::Api api;
    return api;
}

PluginRegistrationEntry NativePluginEntry(std::string_view name) {
    if (name == testengine::state().missingPlugin) return nullptr;
    for (std::size_t i = 0; i < std::size(plugin_names::kAll); ++i) {
        if (plugin_names::kAll[i] == name) return testengine::kEntries[i];
    }
    return nullptr;
}

}  // namespace qx::runner
