// Linux (where this is developed and tested): the sealed file store, Qt's host
// name, QProcess, Qt's clipboard, Qt's URL opener, the desktop's URL handlers
// for opening files, no mark of a download's origin (files here keep none),
// Qt's AT-SPI events for what a screen reader hears, the window, screens and
// tray over Qt, and Qt WebEngine as the web view (its library is loaded only
// when the browser first opens).
#include "app/PlatformParts.h"
#include "app/PlatformServices.h"
#include "platform/linux/HeapBounds.h"
#include "platform/linux/a11y/AtSpiAnnouncer.h"
#include "platform/linux/ModuleFolder.h"
#include "platform/linux/NoDownloadMark.h"
#include "platform/linux/ProcessAge.h"
#include "platform/linux/QtFileOpener.h"
#include "platform/linux/QtProcessRunner.h"
#include "platform/linux/TermSignal.h"
#include "platform/linux/desktop/QtDisplayList.h"
#include "platform/linux/desktop/QtTray.h"
#include "platform/linux/desktop/QtWindowManager.h"
#include "platform/linux/store/LinuxSecureStorage.h"
#include "platform/linux/store/QtDeviceInfo.h"
#include "platform/qt/LazyWebView.h"
#include "platform/qt/QtClipboard.h"
#include "platform/qt/QtUrlLauncher.h"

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

PlatformParts linuxParts() {
    PlatformParts p;
    p.secureStorage = std::make_shared<LinuxSecureStorage>(LinuxSecureStorage::defaultFolder());
    p.webView = std::make_shared<LazyWebView>(
        Clock::instance(),
        moduleFolderOf(reinterpret_cast<const void*>(&platformServices)) + "/" + LazyWebView::kLibraryName);
    p.clipboard = std::make_shared<QtClipboard>();
    p.displayList = std::make_shared<QtDisplayList>();
    p.tray = std::make_shared<QtTray>();
    p.urlLauncher = std::make_shared<QtUrlLauncher>();
    p.windowManager = std::make_shared<QtWindowManager>(runnerWindow);
    p.processRunner = std::make_shared<QtProcessRunner>();
    p.deviceInfo = std::make_shared<QtDeviceInfo>();
    p.fileOpener = std::make_shared<QtFileOpener>();
    p.downloadMark = std::make_shared<NoDownloadMark>();
    p.announcer = std::make_shared<AtSpiAnnouncer>();
    p.trayIconExists = [] { return true; };  // Qt cannot tell
    p.processAgeMs = [] { return processAgeMs(); };
    p.quitOnTermSignal = [] { quitOnTermSignal(); };
    p.boundHeap = [] { boundHeap(); };
    return p;
}
}  // namespace

PlatformServices& platformServices() {
    static PlatformServices* services = [] {
        static PlatformParts* parts = new PlatformParts(linuxParts());  // lives as long as the process
        registerPlugins(PluginRegistrar::instance(), *parts);
        Announcer::setInstance(parts->announcer.get());
        return new PlatformServices(servicesOf(*parts));
    }();
    return *services;
}

}  // namespace qx
