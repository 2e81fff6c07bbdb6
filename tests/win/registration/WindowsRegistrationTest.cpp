// The Windows registration over the real Win32 pieces, as the program makes it
// inside a runner: the host window found by class and title, the plug-ins the
// runner registered with its engine (one left out here), every service there,
// the announcer of UI Automation notifications installed.
#include "app/PlatformParts.h"
#include "app/PlatformServices.h"
#include "platform/ports/EngineHost.h"
#include "platform/win/a11y/UiaAnnouncer.h"
#include "platform/ports/PluginRegistrar.h"
#include "tests/win/support/TestWindow.h"

#include <windows.h>

#include <QApplication>
#include <QStringList>
#include <QVariant>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <string>
#include <vector>

using namespace qx;

namespace {

HWND makeRunnerWindow() {
    return test::makeTestWindow(L"UI_RUNNER_WIN32_WINDOW", L"Quorvex", DefWindowProcW, 640, 400);
}

}  // namespace

TEST(WindowsRegistration, TheRunnersPluginsOverTheRealPiecesAndEveryService) {
    static int argc = 1;
    static char name[] = "win_registration_test";
    static char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    HWND host = makeRunnerWindow();
    ASSERT_NE(host, nullptr);

    // The runner registered every plug-in but the display list.
    QStringList registered;
    for (std::string_view n : plugin_names::kAll)
        if (n != plugin_names::kDisplayList) registered << QString::fromUtf8(n.data(), static_cast<qsizetype>(n.size()));
    app.setProperty(engine_host::kPluginsProperty, registered);

    PlatformServices& services = platformServices();
    const PluginRegistrar& registrar = PluginRegistrar::instance();
    std::vector<std::string> missing;
    for (const PluginSlot& slot : pluginSlots())
        if (slot.part && !slot.registered(registrar)) missing.emplace_back(slot.name);
    EXPECT_EQ(missing, std::vector<std::string>{"display_list"}) << "only what the runner left out is absent";

    // The services stand on the real system.
    EXPECT_FALSE(QCoro::waitFor(services.deviceInfo.computerName()).empty());
    EXPECT_GE(services.processAgeMs(), 0);
    EXPECT_TRUE(services.trayIconExists ? true : false);
    // What a screen reader hears goes out as UI Automation notifications, for the whole process.
    EXPECT_NE(dynamic_cast<win::UiaAnnouncer*>(&services.announcer), nullptr);
    EXPECT_EQ(&Announcer::instance(), &services.announcer);
    DestroyWindow(host);
}
