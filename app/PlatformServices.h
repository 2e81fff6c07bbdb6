#pragma once
// The one place the platform's own implementations are chosen (the build picks
// PlatformLinux.cpp or PlatformWin.cpp): the secure-storage plug-in, the
// device-information service, the process runner, the file opener, and the
// desktop shell's window, display-list and tray plug-ins with the tray icon check.
#include "app/core/store/DeviceInfoService.h"
#include "platform/ports/FileOpener.h"
#include "platform/ports/ProcessRunner.h"

#include <functional>

namespace qx {

struct PlatformServices {
    ProcessRunner& processRunner;
    DeviceInfoService& deviceInfo;
    FileOpener& fileOpener;
    // Whether the notification area still holds the tray icon (true when it cannot be told).
    std::function<bool()> trayIconExists = [] { return true; };
};

// Registers the platform's plug-ins that no native side has registered and
// returns its services. Made on the first call, on the UI thread; never freed.
PlatformServices& platformServices();

}  // namespace qx
