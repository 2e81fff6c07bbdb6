#include "tests/runner/FakeBinding.h"

#include <array>
#include <functional>
#include <utility>
#include <string_view>

#include "platform/ports/PluginRegistrar.h"
#include "runner/common/NativePlugins.h"

namespace qx::runner {

struct UiPluginRegistrar {
    std::string pluginName;
};

namespace fake {
namespace {

int viewToken = 0;

class FakeEngine final : public UiEngine {
public:
    void SetNextFrameCallback(std::function<void()> callback) override {
        journal().calls.push_back("SetNextFrameCallback");
        journal().nextFrame = std::move(callback);
    }
    void ReloadSystemFonts() override { journal().calls.push_back("ReloadSystemFonts"); }
    UiPluginRegistrar* GetRegistrarForPlugin(std::string_view name) override {
        journal().calls.push_back("GetRegistrarForPlugin " + std::string(name));
        registrars_.push_back(std::make_unique<UiPluginRegistrar>(UiPluginRegistrar{std::string(name)}));
        return registrars_.back().get();
    }

private:
    std::vector<std::unique_ptr<UiPluginRegistrar>> registrars_;
};

class FakeView final : public UiView {
public:
    NativeWindow GetNativeWindow() override { return &viewToken; }
};

class FakeController final : public UiViewController {
public:
    FakeController(bool withEngine, bool withView) {
        if (withEngine) engine_ = std::make_unique<FakeEngine>();
        if (withView) view_ = std::make_unique<FakeView>();
    }
    ~FakeController() override { journal().calls.push_back("DestroyViewController"); }
    UiEngine* engine() override { return engine_.get(); }
    UiView* view() override { return view_.get(); }
    std::optional<std::intptr_t> HandleTopLevelWindowProc(NativeWindow, unsigned, std::uintptr_t,
                                                          std::intptr_t) override {
        return std::nullopt;
    }
    void ForceRedraw() override { journal().calls.push_back("ForceRedraw"); }

private:
    std::unique_ptr<FakeEngine> engine_;
    std::unique_ptr<FakeView> view_;
};

template <std::size_t I>
void RecordRegistration(UiPluginRegistrar* registrar) {
    journal().calls.push_back("Register " + std::string(plugin_names::kAll[I]) + " with " +
                              (registrar ? registrar->pluginName : std::string("null")));
}

template <std::size_t... I>
constexpr std::array<PluginRegistrationEntry, sizeof...(I)> MakeEntries(std::index_sequence<I...>) {
    return {&RecordRegistration<I>...};
}

constexpr auto kEntries = MakeEntries(std::make_index_sequence<std::size(plugin_names::kAll)>{});

}  // namespace

Journal& journal() {
    static Journal j;
    return j;
}

void resetJournal() { journal() = Journal{}; }

std::unique_ptr<UiViewController> FakeEngineApi::CreateViewController(int width, int height,
                                                                      const EngineProject& project) {
    journal().calls.push_back("CreateViewController " + std::to_string(width) + "x" + std::to_string(height));
    journal().project = project;
    if (!journal().giveController) return nullptr;
    return std::make_unique<FakeController>(journal().giveEngine, journal().giveView);
}

}  // namespace fake

UiEngineApi& DefaultUiEngine() {
    static fake::FakeEngineApi api;
    return api;
}

PluginRegistrationEntry NativePluginEntry(std::string_view name) {
    if (name == fake::journal().missingPlugin) return nullptr;
    for (std::size_t i = 0; i < std::size(plugin_names::kAll); ++i) {
        if (plugin_names::kAll[i] == name) return fake::kEntries[i];
    }
    return nullptr;
}

}  // namespace qx::runner
