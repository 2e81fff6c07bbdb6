// Windows: the Win32 pieces of the registration (the DPAPI-sealed store, the
// computer name, the launcher, the shell's file opener, the Zone.Identifier
// stream of downloads, UI Automation notifications, the runner window's frame,
// the monitors, the tray icon and its check, the process's creation time),
// handed to the one table that makes every part (WindowsParts.cpp).
#include "app/PlatformParts.h"
#include "app/PlatformServices.h"
#include "app/WindowsParts.h"
#include "platform/win/a11y/UiaAnnouncer.h"
#include "platform/win/common/ModuleFolder.h"
#include "platform/win/desktop/RunnerDesktop.h"
#include "platform/win/desktop/TrayIconCheck.h"
#include "platform/win/desktop/Win32Displays.h"
#include "platform/win/process/ProcessAge.h"
#include "platform/win/process/Win32Launcher.h"
#include "platform/win/process/WinProcessRunner.h"
#include "platform/win/shell/WinFileOpener.h"
#include "platform/win/shell/ZoneMark.h"
#include "platform/win/store/WinDeviceInfo.h"
#include "platform/win/store/WinSecureStorage.h"
#include "app/core/config/Deployment.h"
#include "platform/ports/EngineHost.h"
#include "platform/ports/Environment.h"
#include "platform/ports/SystemTools.h"

#include <QCoreApplication>
#include <QStringList>
#include <QVariant>

#include <cstdlib>
#include <memory>

namespace qx {

namespace {
WinSystem win32System() {
    static win::Win32Launcher launcher;
    WinSystem s;
    win::RunnerDesktop runner = win::attachRunnerDesktop();
    s.window = std::move(runner.window);
    s.tray = std::move(runner.tray);
    s.listMonitors = [] { return win::listMonitors(); };
    s.trayIconExists = [] { return win::trayIconExists(); };
    s.launcher = &launcher;
    s.post = WinProcessRunner::loopPoster();
    s.secureStorage = std::make_shared<WinSecureStorage>();
    s.deviceInfo = std::make_shared<WinDeviceInfo>();
    s.fileOpener = std::make_shared<WinFileOpener>(s.post);
    s.downloadMark = std::make_shared<win::WinDownloadMark>();
    s.announcer = std::make_shared<win::UiaAnnouncer>();
    s.processAgeMs = [] { return win::processAgeMs(); };
    s.moduleFolder = win::moduleFolderOf(reinterpret_cast<const void*>(&platformServices));
    return s;
}

// Hosted by the runner, a plug-in is there only when the runner registered it
// with its engine; a library run on its own has every part.
void keepWhatTheRunnerRegistered(PluginRegistrar& registrar) {
    QCoreApplication* app = QCoreApplication::instance();
    const QVariant names = app ? app->property(engine_host::kPluginsProperty) : QVariant();
    if (!names.isValid()) return;
    const QStringList registered = names.toStringList();
    for (const PluginSlot& slot : pluginSlots()) {
        if (!registered.contains(QString::fromUtf8(slot.name.data(), static_cast<qsizetype>(slot.name.size()))))
            registrar.remove(slot.name);
    }
}
}  // namespace

PlatformServices& platformServices() {
    static PlatformServices* services = [] {
        // A development build runs its system tools from a stand-in folder when given one (the walk under wine).
        if (const std::string folder = environmentValue("QX_SYSTEM_DIR"); !folder.empty() && Deployment::overridesAllowed())
            setSystemFolderForTests(folder);
        static WinSystem* system = new WinSystem(win32System());  // lives as long as the process
        static PlatformParts* parts = new PlatformParts(windowsParts(*system));
        registerPlugins(PluginRegistrar::instance(), *parts);
        keepWhatTheRunnerRegistered(PluginRegistrar::instance());
        Announcer::setInstance(parts->announcer.get());
        return new PlatformServices(servicesOf(*parts));
    }();
    return *services;
}

}  // namespace qx
