#include "app/WindowsParts.h"

#include "platform/qt/LazyWebView.h"
#include "platform/qt/QtClipboard.h"
#include "platform/qt/QtUrlLauncher.h"
#include "platform/win/desktop/WinDesktopPorts.h"
#include "platform/win/process/WinProcessRunner.h"

namespace qx {

PlatformParts windowsParts(WinSystem& s) {
    PlatformParts p;
    p.secureStorage = s.secureStorage;
    // Qt WebEngine, as on Linux: loaded from beside app.so when the browser first opens.
    p.webView = std::make_shared<LazyWebView>(Clock::instance(), s.moduleFolder + "\\" + LazyWebView::kLibraryName);
    p.clipboard = std::make_shared<QtClipboard>();
    if (s.listMonitors) p.displayList = std::make_shared<WinDisplayList>(s.listMonitors);
    if (s.tray) p.tray = std::make_shared<WinTray>(*s.tray);
    p.urlLauncher = std::make_shared<QtUrlLauncher>();
    if (s.window) p.windowManager = std::make_shared<WinWindowManager>(*s.window);

    if (s.launcher && s.post) p.processRunner = std::make_shared<WinProcessRunner>(*s.launcher, s.post);
    p.deviceInfo = s.deviceInfo;
    p.fileOpener = s.fileOpener;
    p.downloadMark = s.downloadMark;
    p.announcer = s.announcer;
    p.trayIconExists = s.trayIconExists;
    p.processAgeMs = s.processAgeMs;
    // A GUI program gets no terminal signals on Windows: the session's end comes
    // to Qt as window messages, and the tray's quit ends the loop.
    p.quitOnTermSignal = [] {};
    // One process heap for every thread, which decommits large free blocks itself.
    p.boundHeap = [] {};
    return p;
}

}  // namespace qx
