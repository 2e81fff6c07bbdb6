#pragma once
// The one place the platform's own implementations are chosen (the build picks
// PlatformLinux.cpp or PlatformWin.cpp): the secure-storage plug-in, the
// device-information service, the process runner and the file opener.
#include "app/core/store/DeviceInfoService.h"
#include "platform/ports/FileOpener.h"
#include "platform/ports/ProcessRunner.h"

namespace qx {

struct PlatformServices {
    ProcessRunner& processRunner;
    DeviceInfoService& deviceInfo;
    FileOpener& fileOpener;
};

// Registers the platform's plug-ins that no native side has registered and
// returns its services. Made on the first call, on the UI thread; never freed.
PlatformServices& platformServices();

}  // namespace qx
