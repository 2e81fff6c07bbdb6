// Linux (where this is developed and tested): the sealed file store, Qt's host
// name, QProcess, Qt's clipboard, Qt's URL opener, the desktop's URL handlers
// for opening files and Qt WebEngine as the web view (its library is loaded only
// when the browser first opens).
#include "app/PlatformServices.h"
#include "platform/linux/LazyWebView.h"
#include "platform/linux/QtClipboard.h"
#include "platform/linux/QtFileOpener.h"
#include "platform/linux/QtProcessRunner.h"
#include "platform/linux/QtUrlLauncher.h"
#include "platform/linux/desktop/QtDisplayList.h"
#include "platform/linux/desktop/QtTray.h"
#include "platform/linux/desktop/QtWindowManager.h"
#include "platform/linux/store/LinuxSecureStorage.h"
#include "platform/linux/store/QtDeviceInfo.h"
#include "platform/ports/PluginRegistrar.h"

#include <QApplication>
#include <QWidget>

#include <memory>

namespace qx {

namespace {
// The runner's window: the top-level window titled "Quorvex", as the Windows side finds it.
QWidget* runnerWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isWindow() && w->windowTitle() == QStringLiteral("Quorvex") && !w->inherits("QMenu")) return w;
    return nullptr;
}

void registerDesktop(PluginRegistrar& registrar) {
    if (!registrar.has(plugin_names::kWindowManager))
        registrar.add(plugin_names::kWindowManager, std::make_shared<QtWindowManager>(runnerWindow));
    if (!registrar.has(plugin_names::kDisplayList))
        registrar.add(plugin_names::kDisplayList, std::make_shared<QtDisplayList>());
    if (!registrar.has(plugin_names::kTray)) registrar.add(plugin_names::kTray, std::make_shared<QtTray>());
}
}  // namespace

PlatformServices& platformServices() {
    static PlatformServices* services = [] {
        auto& registrar = PluginRegistrar::instance();
        if (!registrar.has(plugin_names::kSecureStorage))
            registrar.add(plugin_names::kSecureStorage,
                          std::make_shared<LinuxSecureStorage>(LinuxSecureStorage::defaultFolder()));
        if (!registrar.has(plugin_names::kWebView)) registrar.add(plugin_names::kWebView, std::make_shared<LazyWebView>());
        if (!registrar.has(plugin_names::kClipboardImage))
            registrar.add(plugin_names::kClipboardImage, std::make_shared<QtClipboard>());
        registerDesktop(registrar);
        if (!registrar.has(plugin_names::kUrlLauncher))
            registrar.add(plugin_names::kUrlLauncher, std::make_shared<QtUrlLauncher>());
        static QtProcessRunner runner;
        static QtDeviceInfo deviceInfo;
        static QtFileOpener fileOpener;
        return new PlatformServices{runner, deviceInfo, fileOpener};
    }();
    return *services;
}

}  // namespace qx
