// What each platform's registration provides, enumerated against the one list
// of the plug-ins and services the application looks up: the Windows table over
// scripted Win32 pieces (the seams of its Qt-side adapters), and the Linux one
// as the application installs it. A name missing on either is named.
#include "app/PlatformParts.h"
#include "app/WindowsParts.h"
#include "platform/linux/a11y/AtSpiAnnouncer.h"
#include "platform/qt/LazyWebView.h"
#include "sim/fakes/FakeSecureStorage.h"
#include "sim/fakes/FakeWebView.h"
#include "sim/fakes/RecordingAnnouncer.h"
#include "tests/platform/win/ScriptedWin32.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <functional>
#include <string>
#include <vector>

using namespace qx;

namespace {

struct NamedDevice final : DeviceInfoService {
    Task<std::string> computerName() override { co_return std::string("DESK"); }
};
struct NoOpener final : FileOpener {
    Task<FileOpenResult> open(std::string) override { co_return FileOpenResult{false, "scripted"}; }
};
struct NoMark final : DownloadMark {
    MarkResult markFromInternet(const std::string&, const std::string&, const std::string&) override {
        return {false, "scripted"};
    }
};

// What the native build's PlatformWin.cpp fills in, scripted.
struct ScriptedWindows {
    test::ScriptedLauncher launcher;
    test::ScriptedWindow* window = nullptr;
    std::shared_ptr<sim::RecordingAnnouncer> announcer = std::make_shared<sim::RecordingAnnouncer>();

    WinSystem system() {
        WinSystem s;
        auto w = std::make_unique<test::ScriptedWindow>();
        window = w.get();
        s.window = std::move(w);
        s.tray = std::make_unique<test::ScriptedTray>();
        s.listMonitors = [] { return std::vector<win::MonitorInfo>{{"\\\\.\\DISPLAY1", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0, true}}; };
        s.trayIconExists = [] { return true; };
        s.launcher = &launcher;
        s.post = [](std::function<void()> job) { job(); };
        s.secureStorage = std::make_shared<sim::FakeSecureStorage>();
        s.deviceInfo = std::make_shared<NamedDevice>();
        s.fileOpener = std::make_shared<NoOpener>();
        s.downloadMark = std::make_shared<NoMark>();
        s.announcer = announcer;
        s.processAgeMs = [] { return std::int64_t{120}; };
        s.moduleFolder = "C:\\Program Files\\Quorvex\\data";
        return s;
    }
};

std::vector<std::string> platformNames() {
    std::vector<std::string> out;
    for (const PluginSlot& slot : pluginSlots())
        if (slot.part) out.emplace_back(slot.name);
    return out;
}

std::vector<std::string> unregistered(const PluginRegistrar& registrar) {
    std::vector<std::string> out;
    for (const PluginSlot& slot : pluginSlots())
        if (slot.part && !slot.registered(registrar)) out.emplace_back(slot.name);
    return out;
}

}  // namespace

TEST(PlatformRegistration, OneListInTheRunnersOrder) {
    std::vector<std::string_view> names;
    for (const PluginSlot& slot : pluginSlots()) names.push_back(slot.name);
    EXPECT_EQ(names, std::vector<std::string_view>(std::begin(plugin_names::kAll), std::end(plugin_names::kAll)));
    // Only Firebase (no native side in this build) and the WireGuard channel
    // (VpnTunnel's own) are the application's; the platform provides the rest.
    EXPECT_EQ(platformNames(), (std::vector<std::string>{"webview_windows", "secure_storage", "clipboard_image",
                                                         "display_list", "tray_manager", "url_launcher",
                                                         "window_manager"}));
}

TEST(PlatformRegistration, WindowsProvidesEveryPluginAndService) {
    ScriptedWindows win;
    WinSystem system = win.system();
    const PlatformParts parts = windowsParts(system);
    EXPECT_EQ(missingParts(parts), std::vector<std::string>{});
    PluginRegistrar registrar;
    registerPlugins(registrar, parts);
    EXPECT_EQ(unregistered(registrar), std::vector<std::string>{});
    ASSERT_NO_THROW(servicesOf(parts));

    // The browser's engine is the Qt WebEngine library beside app.so, loaded on first use only.
    auto* web = registrar.find<LazyWebView>(plugin_names::kWebView);
    ASSERT_NE(web, nullptr);
    EXPECT_EQ(web->libraryPath(), "C:\\Program Files\\Quorvex\\data\\qx_webengine.so");
    EXPECT_FALSE(web->loaded());

    // The services reach the Win32 pieces they stand on.
    const PlatformServices services = servicesOf(parts);
    win.launcher.answer.started = true;
    win.launcher.answer.exitCode = 0;
    const ProcessResult r = QCoro::waitFor(services.processRunner.run(ProcessSpec{"C:\\Windows\\System32\\reg.exe", {"query"}}));
    EXPECT_TRUE(r.ok());
    ASSERT_EQ(win.launcher.seen.size(), 1u);
    EXPECT_EQ(win.launcher.seen[0].program, "C:\\Windows\\System32\\reg.exe");
    EXPECT_EQ(QCoro::waitFor(services.deviceInfo.computerName()), "DESK");
    EXPECT_EQ(services.processAgeMs(), 120);
    EXPECT_EQ(&services.announcer, win.announcer.get());
    QCoro::waitFor(registrar.require<WindowManager>(plugin_names::kWindowManager).setTitleBarStyle(TitleBarStyle::Normal));
    EXPECT_EQ(win.window->calls, std::vector<std::string>{"normal"});
}

TEST(PlatformRegistration, AMissingPieceIsNamedAndTheRestStillRegisters) {
    struct Case {
        const char* name;
        std::function<void(WinSystem&)> drop;
        std::vector<std::string> missing;
    };
    const Case cases[] = {
        {"no runner window", [](WinSystem& s) { s.window.reset(); s.tray.reset(); },
         {"tray_manager", "window_manager"}},
        {"no store", [](WinSystem& s) { s.secureStorage.reset(); }, {"secure_storage"}},
        {"no launcher", [](WinSystem& s) { s.launcher = nullptr; }, {"process_runner"}},
        {"no file opener or process age", [](WinSystem& s) { s.fileOpener.reset(); s.processAgeMs = nullptr; },
         {"file_opener", "process_age"}},
        {"no mark of origin", [](WinSystem& s) { s.downloadMark.reset(); }, {"download_mark"}},
        {"no announcer", [](WinSystem& s) { s.announcer.reset(); }, {"announcer"}},
    };
    for (const auto& c : cases) {
        ScriptedWindows win;
        WinSystem system = win.system();
        c.drop(system);
        const PlatformParts parts = windowsParts(system);
        EXPECT_EQ(missingParts(parts), c.missing) << c.name;
        PluginRegistrar registrar;
        registerPlugins(registrar, parts);
        for (const std::string& name : unregistered(registrar))
            EXPECT_NE(std::find(c.missing.begin(), c.missing.end(), name), c.missing.end()) << c.name << ": " << name;
    }
    ScriptedWindows win;
    WinSystem system = win.system();
    system.deviceInfo.reset();
    EXPECT_THROW(servicesOf(windowsParts(system)), std::logic_error);
}

TEST(PlatformRegistration, WhatANativeSideRegisteredStays) {
    ScriptedWindows win;
    WinSystem system = win.system();
    PluginRegistrar registrar;
    auto native = std::make_shared<sim::FakeWebView>();
    registrar.add(plugin_names::kWebView, native);
    registerPlugins(registrar, windowsParts(system));
    EXPECT_EQ(registrar.find<WebView>(plugin_names::kWebView), native.get());
    EXPECT_EQ(unregistered(registrar), std::vector<std::string>{});
}

TEST(PlatformRegistration, LinuxProvidesEveryPluginAndService) {
    PlatformServices& services = platformServices();
    EXPECT_EQ(unregistered(PluginRegistrar::instance()), std::vector<std::string>{});
    EXPECT_GE(services.processAgeMs(), 0);
    // What a screen reader hears goes through Qt's AT-SPI events, installed for the whole process.
    EXPECT_NE(dynamic_cast<AtSpiAnnouncer*>(&services.announcer), nullptr);
    EXPECT_EQ(&Announcer::instance(), &services.announcer);
    auto* web = PluginRegistrar::instance().find<LazyWebView>(plugin_names::kWebView);
    ASSERT_NE(web, nullptr);
    EXPECT_FALSE(web->loaded());
}
