#pragma once
// The services of the platform as the entry uses them: the process runner, the
// device-information service, the file opener, the mark of a download's
// origin, what a screen reader hears of changes, the tray icon check, the
// process's age and the end-of-run signals.
// Each platform's registration (PlatformLinux.cpp or PlatformWin.cpp, chosen by
// the build) makes them from its PlatformParts, together with its plug-ins.
#include "platform/ports/Announcer.h"
#include "platform/ports/DeviceInfoService.h"
#include "platform/ports/DownloadMark.h"
#include "platform/ports/FileOpener.h"
#include "platform/ports/ProcessRunner.h"

#include <cstdint>
#include <functional>

namespace qx {

struct PlatformServices {
    ProcessRunner& processRunner;
    DeviceInfoService& deviceInfo;
    FileOpener& fileOpener;
    DownloadMark& downloadMark;
    Announcer& announcer;  // the process-wide instance once the registration ran
    // Whether the notification area still holds the tray icon (true when it cannot be told).
    std::function<bool()> trayIconExists;
    // Milliseconds since the process started; -1 when it cannot be told.
    std::function<std::int64_t()> processAgeMs;
    // Makes the system's request to end the run quit the event loop (once; needs the application object).
    std::function<void()> quitOnTermSignal;
    // Keeps what the heap holds at rest near what is in use (once, at the start; needs the application object).
    std::function<void()> boundHeap;
};

// Registers the platform's plug-ins that no native side has registered and
// returns its services. Made on the first call, on the UI thread; never freed.
PlatformServices& platformServices();

}  // namespace qx
