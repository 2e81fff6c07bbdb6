// The runner's UI engine on Windows, over Qt. The engine instance is the Qt
// application with the application library (data\app.so beside the runner)
// loaded into it; its view is a native Qt widget that the host window embeds
// as its child content, and the library's root view goes inside that widget.
// Qt's event dispatcher is the thread's message loop: it pumps the same
// Win32 messages as a GetMessage loop and also runs Qt's timers, posted
// events and deferred deletes, which a bare GetMessage loop never would.
#include <windows.h>
#include <shellscalingapi.h>

#include "platform/qt/GuardedApplication.h"

#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariant>
#include <QWidget>
#include <QWindow>
#include <private/qfontdatabase_p.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ports/EngineHost.h"
#include "platform/ports/PluginRegistrar.h"
#include "platform/win/common/ModuleFolder.h"
#include "platform/win/common/Utf16.h"
#include "runner/common/NativePlugins.h"
#include "runner/common/UiEngine.h"

namespace qx::runner {

class QtEngine;

struct UiPluginRegistrar {
    std::string pluginName;
    QtEngine* engine = nullptr;
};

namespace {

using Entry = int (*)(int, char**);
constexpr char kEntryName[] = "quorvex_app_main";

// The runner's own file: the module this binding is linked into.
std::string runnerPath() { return win::modulePathOf(reinterpret_cast<const void*>(&DefaultUiEngine)); }

// The project's paths are relative to the runner's folder; never to the
// current folder or anything on PATH.
std::wstring resolveAgainstRunner(const std::wstring& relative) {
    if (relative.size() >= 2 && (relative[1] == L':' || (relative[0] == L'\\' && relative[1] == L'\\')))
        return relative;
    const std::string folder = win::moduleFolderOf(reinterpret_cast<const void*>(&DefaultUiEngine));
    return folder.empty() ? std::wstring() : win::widen(folder) + L"\\" + relative;
}

QApplication& ensureApplication() {
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) return *app;
    // Qt keeps references to argc and argv for the application's life.
    static int argc = 1;
    static std::string program = runnerPath();
    static char* argv[] = {program.data(), nullptr};
    auto* app = new GuardedApplication(argc, argv);
    // The process ends when the host window goes, not when some Qt window closes.
    QApplication::setQuitOnLastWindowClosed(false);
    return *app;
}

}  // namespace

class QtEngine final : public UiEngine {
public:
    QtEngine(Entry entry, std::vector<std::string> arguments, int width, int height)
        : entry_(entry), arguments_(std::move(arguments)) {
        root_ = new QWidget;
        root_->setAttribute(Qt::WA_NativeWindow);
        root_->setWindowFlag(Qt::FramelessWindowHint);
        auto* layout = new QVBoxLayout(root_);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        const qreal ratio = root_->devicePixelRatioF() > 0 ? root_->devicePixelRatioF() : 1.0;
        root_->resize(static_cast<int>(width / ratio), static_cast<int>(height / ratio));
        hwnd_ = reinterpret_cast<HWND>(root_->winId());
        // A child window from the start: it never shows as a window of its own.
        const LONG_PTR style = GetWindowLongPtrW(hwnd_, GWL_STYLE);
        SetWindowLongPtrW(hwnd_, GWL_STYLE, (style & ~static_cast<LONG_PTR>(WS_POPUP)) | WS_CHILD);
        root_->installEventFilter(&watcher_);
        // The library's entry runs at the first turn of the loop, after the
        // runner registered the plug-ins and embedded the view.
        QTimer::singleShot(0, &alive_, [this] { runEntry(); });
    }

    ~QtEngine() override {
        // The host is going: the view leaves it before Windows destroys the
        // host's children, goes at the loop's last turn, and the loop ends with 0.
        if (root_) {
            root_->hide();
            root_->windowHandle()->setParent(nullptr);
            root_->deleteLater();
        }
        QCoreApplication::exit(0);
    }

    void SetNextFrameCallback(std::function<void()> callback) override { nextFrame_ = std::move(callback); }

    void ReloadSystemFonts() override { QFontDatabasePrivate::instance()->invalidate(); }

    UiPluginRegistrar* GetRegistrarForPlugin(std::string_view name) override {
        auto& slot = registrars_[std::string(name)];
        if (!slot) slot = std::make_unique<UiPluginRegistrar>(UiPluginRegistrar{std::string(name), this});
        return slot.get();
    }

    void noteRegistered(const std::string& name) { registered_ << QString::fromStdString(name); }

    HWND viewHandle() const { return hwnd_; }
    void redraw() {
        if (root_) root_->update();
    }

private:
    // Notices the library's root view arriving in the engine's view.
    class Watcher final : public QObject {
    public:
        explicit Watcher(QtEngine& engine) : engine_(engine) {}
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::ChildAdded && static_cast<QChildEvent*>(e)->child()->isWidgetType())
                engine_.scheduleFirstFrame();
            return false;
        }

    private:
        QtEngine& engine_;
    };

    void runEntry() {
        if (HWND parent = GetParent(hwnd_)) {
            root_->windowHandle()->setParent(QWindow::fromWinId(reinterpret_cast<WId>(parent)));
            RECT r{};
            GetClientRect(parent, &r);
            MoveWindow(hwnd_, 0, 0, r.right - r.left, r.bottom - r.top, TRUE);
        }
        root_->show();
        qApp->setProperty(engine_host::kViewProperty, QVariant::fromValue<QObject*>(root_.data()));
        qApp->setProperty(engine_host::kPluginsProperty, registered_);

        std::vector<std::string> storage;
        storage.push_back(runnerPath());
        storage.insert(storage.end(), arguments_.begin(), arguments_.end());
        std::vector<char*> argv;
        for (std::string& s : storage) argv.push_back(s.data());
        argv.push_back(nullptr);
        const int code = entry_(static_cast<int>(storage.size()), argv.data());
        // Hosted, the entry returns once its start-up runs; a non-zero result means it could not start.
        if (code != 0) QCoreApplication::exit(code);
    }

    // The library's first frame is drawn once its root view is in place, also
    // while the host is hidden; then the runner's action runs (it shows the host).
    void scheduleFirstFrame() {
        if (firstFrameScheduled_) return;
        firstFrameScheduled_ = true;
        QTimer::singleShot(0, &alive_, [this] {
            const qreal ratio = root_->devicePixelRatioF();
            QImage frame(root_->size() * ratio, QImage::Format_ARGB32_Premultiplied);
            frame.setDevicePixelRatio(ratio);
            root_->render(&frame);
            if (auto callback = std::move(nextFrame_)) {
                nextFrame_ = nullptr;
                callback();
            }
        });
    }

    Entry entry_;
    std::vector<std::string> arguments_;
    QObject alive_;  // what this engine queued ends with it
    QPointer<QWidget> root_;
    HWND hwnd_ = nullptr;
    Watcher watcher_{*this};
    bool firstFrameScheduled_ = false;
    std::function<void()> nextFrame_;
    std::map<std::string, std::unique_ptr<UiPluginRegistrar>> registrars_;
    QStringList registered_;
};

namespace {

class QtView final : public UiView {
public:
    explicit QtView(QtEngine& engine) : engine_(engine) {}
    NativeWindow GetNativeWindow() override { return engine_.viewHandle(); }

private:
    QtEngine& engine_;
};

class QtViewController final : public UiViewController {
public:
    explicit QtViewController(std::unique_ptr<QtEngine> engine) : engine_(std::move(engine)), view_(*engine_) {}
    UiEngine* engine() override { return engine_.get(); }
    UiView* view() override { return &view_; }
    // The window manager watches the host through a subclass of its own, which
    // sees every message before this handler: nothing more to hand on here.
    std::optional<std::intptr_t> HandleTopLevelWindowProc(NativeWindow, unsigned, std::uintptr_t,
                                                          std::intptr_t) override {
        return std::nullopt;
    }
    void ForceRedraw() override { engine_->redraw(); }

private:
    std::unique_ptr<QtEngine> engine_;
    QtView view_;
};

class QtEngineApi final : public UiEngineApi {
public:
    std::unique_ptr<UiViewController> CreateViewController(int width, int height,
                                                           const EngineProject& project) override {
        const std::wstring library = resolveAgainstRunner(project.appLibraryPath);
        // Its own folder and the system's only: never the current folder or PATH.
        HMODULE module = library.empty() ? nullptr
                                         : LoadLibraryExW(library.c_str(), nullptr,
                                                          LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR |
                                                              LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
        if (!module) {
            std::cerr << "Failed to load " << win::narrow(library) << " (error " << GetLastError() << ")"
                      << std::endl;
            return nullptr;
        }
        const std::string entryName = project.entryPointName.empty() ? kEntryName : project.entryPointName;
        auto entry = reinterpret_cast<Entry>(reinterpret_cast<void*>(GetProcAddress(module, entryName.c_str())));
        if (!entry) {
            std::cerr << "No entry point " << entryName << " in " << win::narrow(library) << std::endl;
            FreeLibrary(module);
            return nullptr;
        }
        // The library stays loaded for the process's life: Qt holds its objects until exit.
        ensureApplication();
        return std::make_unique<QtViewController>(
            std::make_unique<QtEngine>(entry, project.entryArguments, width, height));
    }

    unsigned GetDpiForMonitor(NativeMonitor monitor) override {
        UINT x = 96, y = 96;
        if (monitor && ::GetDpiForMonitor(static_cast<HMONITOR>(monitor), MDT_EFFECTIVE_DPI, &x, &y) == S_OK)
            return x;
        return 96;
    }

    void ResyncOutputStreams() override {
        // Qt decides once, at its first message, whether a console takes its log.
        _putenv_s("QT_FORCE_STDERR_LOGGING", "1");
        std::cout.clear();
        std::cerr.clear();
        std::ios::sync_with_stdio(true);
    }

    std::optional<int> RunMessageLoop() override {
        if (!QCoreApplication::instance()) return std::nullopt;
        const int code = QApplication::exec();
        // What the last turns left for deletion goes now. The application object
        // stays to the process's end: the library's process-long parts hold Qt
        // objects that must not outlive it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return code;
    }
};

void RegisterWithEngine(UiPluginRegistrar* registrar) {
    if (registrar && registrar->engine) registrar->engine->noteRegistered(registrar->pluginName);
}

}  // namespace

UiEngineApi& DefaultUiEngine() {
    static QtEngineApi api;
    return api;
}

// Each plug-in's registration entry tells the engine its name; the application
// installs its Windows port for every name the runner registered.
PluginRegistrationEntry NativePluginEntry(std::string_view name) {
    for (std::string_view known : plugin_names::kAll)
        if (known == name) return &RegisterWithEngine;
    return nullptr;
}

}  // namespace qx::runner
