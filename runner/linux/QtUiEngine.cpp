#include "runner/linux/QtUiEngine.h"

#include <dlfcn.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QWidget>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <map>

namespace qx::runner {

struct UiPluginRegistrar {
    std::string pluginName;
};

namespace {

using Entry = int (*)(int, char**);
constexpr char kEntryName[] = "quorvex_app_main";

std::vector<std::function<void()>>& pendingLoopCallbacks() {
    static std::vector<std::function<void()>> pending;
    return pending;
}

void runPendingLoopCallbacks() {
    std::vector<std::function<void()>> callbacks;
    callbacks.swap(pendingLoopCallbacks());
    for (auto& callback : callbacks) callback();
}

// Called by Qt while the application's object is being made.
void onQtApplicationMade() {
    QMetaObject::invokeMethod(QCoreApplication::instance(), [] { runPendingLoopCallbacks(); },
                              Qt::QueuedConnection);
}

class QtEngine final : public UiEngine {
public:
    // The library stays loaded for the process's life: Qt may hold its objects until exit.
    QtEngine(Entry entry, std::vector<std::string> arguments) : entry_(entry), arguments_(std::move(arguments)) {}

    void SetNextFrameCallback(std::function<void()> callback) override { WhenQtLoopRuns(std::move(callback)); }
    void ReloadSystemFonts() override {}
    UiPluginRegistrar* GetRegistrarForPlugin(std::string_view name) override {
        auto& slot = registrars_[std::string(name)];
        if (!slot) slot = std::make_unique<UiPluginRegistrar>(UiPluginRegistrar{std::string(name)});
        return slot.get();
    }

    int run(const std::string& programName) {
        std::vector<std::string> storage;
        storage.push_back(programName);
        storage.insert(storage.end(), arguments_.begin(), arguments_.end());
        std::vector<char*> argv;
        for (std::string& s : storage) argv.push_back(s.data());
        argv.push_back(nullptr);
        return entry_(static_cast<int>(storage.size()), argv.data());
    }

private:
    Entry entry_;
    std::vector<std::string> arguments_;
    std::map<std::string, std::unique_ptr<UiPluginRegistrar>> registrars_;
};

// The application's window appears only inside its entry: found by title when asked.
class QtAppView final : public UiView {
public:
    NativeWindow GetNativeWindow() override {
        if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->windowTitle() == QStringLiteral("Quorvex")) return widget;
        }
        return nullptr;
    }
};

class QtViewController final : public UiViewController {
public:
    explicit QtViewController(std::unique_ptr<QtEngine> engine) : engine_(std::move(engine)) {}
    UiEngine* engine() override { return engine_.get(); }
    UiView* view() override { return &view_; }
    std::optional<std::intptr_t> HandleTopLevelWindowProc(NativeWindow, unsigned, std::uintptr_t,
                                                          std::intptr_t) override {
        return std::nullopt;
    }
    void ForceRedraw() override {
        if (auto* widget = static_cast<QWidget*>(view_.GetNativeWindow())) widget->update();
    }
    QtEngine& qtEngine() { return *engine_; }

private:
    std::unique_ptr<QtEngine> engine_;
    QtAppView view_;
};

}  // namespace

void WhenQtLoopRuns(std::function<void()> callback) {
    if (QCoreApplication* app = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(app, std::move(callback), Qt::QueuedConnection);
        return;
    }
    static bool hooked = false;
    pendingLoopCallbacks().push_back(std::move(callback));
    if (!hooked) {
        hooked = true;
        qAddPreRoutine(onQtApplicationMade);
    }
}

void ShowQuorvexWindows() {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->windowTitle() != QStringLiteral("Quorvex")) continue;
        widget->showNormal();
        widget->raise();
        widget->activateWindow();
    }
}

QtUiEngine::QtUiEngine(std::string baseFolder)
    : baseFolder_(baseFolder.empty() ? ExecutableFolder() : std::move(baseFolder)) {}

std::string QtUiEngine::ExecutableFolder() {
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    std::string path(buf, static_cast<std::size_t>(n));
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::unique_ptr<UiViewController> QtUiEngine::CreateViewController(int, int, const EngineProject& project) {
    // The project's paths are relative with Windows separators.
    std::string relative;
    for (wchar_t c : project.appLibraryPath) relative.push_back(c == L'\\' ? '/' : static_cast<char>(c));
    const std::string library = baseFolder_ + "/" + relative;

    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::fprintf(stderr, "Failed to load %s: %s\n", library.c_str(), dlerror());
        return nullptr;
    }
    auto entry = reinterpret_cast<Entry>(dlsym(handle, kEntryName));
    if (!entry) {
        std::fprintf(stderr, "No entry point %s in %s\n", kEntryName, library.c_str());
        dlclose(handle);
        return nullptr;
    }
    return std::make_unique<QtViewController>(
        std::make_unique<QtEngine>(entry, project.entryArguments));
}

int QtUiEngine::RunEntry(UiViewController& controller, const std::string& programName) {
    return static_cast<QtViewController&>(controller).qtEngine().run(programName);
}

}  // namespace qx::runner
