// The runner's start-up decisions, shared by the Windows runner and the Linux stand-in.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "runner/common/DpiScale.h"
#include "runner/common/EngineStart.h"
#include "runner/common/LaunchFlags.h"
#include "runner/common/RunnerStartup.h"
#include "tests/runner/FakeBinding.h"

namespace qx::runner {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

struct FlagCase {
    std::vector<std::string> arguments;
    bool autostart;
    bool removeAutostart;
};

TEST(LaunchFlags, OnlyExactWholeArgumentsCount) {
    const std::vector<FlagCase> cases = {
        {{}, false, false},
        {{"--autostart"}, true, false},
        {{"--remove-autostart"}, false, true},
        {{"--remove-autostart", "--autostart"}, true, true},
        {{"a", "--autostart", "b"}, true, false},
        {{"--x", "--y", "--remove-autostart"}, false, true},
        {{"--Autostart"}, false, false},
        {{"--AUTOSTART"}, false, false},
        {{"--autostart=1"}, false, false},
        {{"--autostart "}, false, false},
        {{" --autostart"}, false, false},
        {{"--autostart --remove-autostart"}, false, false},
        {{"--remove-autostart=1"}, false, false},
        {{"--Remove-Autostart"}, false, false},
        {{"-autostart"}, false, false},
        {{""}, false, false},
    };
    for (const FlagCase& c : cases) {
        const LaunchFlags flags = ReadLaunchFlags(c.arguments);
        const std::string label = ::testing::PrintToString(c.arguments);
        EXPECT_EQ(flags.autostart, c.autostart) << label;
        EXPECT_EQ(flags.removeAutostart, c.removeAutostart) << label;
        EXPECT_EQ(flags.startHidden, c.autostart || c.removeAutostart) << label;
    }
}

TEST(EngineProject, PathsUnderTheDataFolderAndArgumentsUnchanged) {
    const EngineProject project = MakeEngineProject(L"data", {"--autostart", "x y", "", "--autostart"});
    EXPECT_EQ(project.assetFolderPath, L"data\\ui_assets");
    EXPECT_EQ(project.icuDataPath, L"data\\icudtl.dat");
    EXPECT_EQ(project.appLibraryPath, L"data\\app.so");
    EXPECT_EQ(project.entryPointName, "");
    EXPECT_THAT(project.entryArguments, ElementsAre("--autostart", "x y", "", "--autostart"));
}

TEST(DpiScale, ScalesAndTruncatesTowardZero) {
    struct Case {
        unsigned dpi;
        int logical;
        int pixels;
    };
    const std::vector<Case> cases = {
        {96, 10, 10},    {96, 1280, 1280}, {96, 720, 720},    {120, 10, 12},   {120, 1280, 1600},
        {120, 720, 900}, {144, 10, 15},    {144, 1280, 1920}, {144, 720, 1080}, {168, 10, 17},
        {168, 1280, 2240}, {168, 720, 1260}, {120, 1001, 1251}, {168, 7, 12},    {120, -10, -12},
        {144, -3, -4},   {120, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ScaleForDpi(c.logical, ScaleFactorForDpi(c.dpi)), c.pixels) << c.dpi << " dpi, " << c.logical;
    }
}

// Records the platform calls of one start-up.
class RecordingPlatform final : public RunnerPlatform {
public:
    Instance guardAnswer = Instance::kFirst;
    bool createSucceeds = true;
    std::vector<std::string> calls;
    EngineProject project;
    bool startHidden = false;
    WindowRequest request;

    Instance AcquireInstanceGuard() override {
        calls.push_back("AcquireInstanceGuard");
        return guardAnswer;
    }
    void ShowFirstInstance() override { calls.push_back("ShowFirstInstance"); }
    void ReleaseInstanceGuard() override { calls.push_back("ReleaseInstanceGuard"); }
    void PrepareConsole() override { calls.push_back("PrepareConsole"); }
    void InitializeCom() override { calls.push_back("InitializeCom"); }
    void UninitializeCom() override { calls.push_back("UninitializeCom"); }
    bool CreateHostWindow(const EngineProject& p, bool hidden, const WindowRequest& r) override {
        calls.push_back("CreateHostWindow");
        project = p;
        startHidden = hidden;
        request = r;
        return createSucceeds;
    }
    void SetQuitOnDestroy() override { calls.push_back("SetQuitOnDestroy"); }
    int loopCode = 0;
    int RunMessageLoop() override {
        calls.push_back("RunMessageLoop");
        return loopCode;
    }
    void TearDownWindow() override { calls.push_back("TearDownWindow"); }
};

TEST(RunRunner, FirstInstanceRunsTheWindowUntilItIsDestroyed) {
    RecordingPlatform platform;
    EXPECT_EQ(RunRunner({}, platform), 0);
    EXPECT_THAT(platform.calls,
                ElementsAre("AcquireInstanceGuard", "PrepareConsole", "InitializeCom", "CreateHostWindow",
                            "SetQuitOnDestroy", "RunMessageLoop", "UninitializeCom", "TearDownWindow"));
    EXPECT_FALSE(platform.startHidden);
    EXPECT_THAT(platform.project.entryArguments, IsEmpty());
    EXPECT_EQ(platform.project.appLibraryPath, L"data\\app.so");
    EXPECT_EQ(platform.request.title, L"Quorvex");
    EXPECT_EQ(platform.request.x, 10);
    EXPECT_EQ(platform.request.y, 10);
    EXPECT_EQ(platform.request.width, 1280);
    EXPECT_EQ(platform.request.height, 720);
}

TEST(RunRunner, SecondInstanceBringsTheFirstForwardUnlessAutostarted) {
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases = {
        {{}, {"AcquireInstanceGuard", "ShowFirstInstance", "ReleaseInstanceGuard"}},
        {{"--Autostart"}, {"AcquireInstanceGuard", "ShowFirstInstance", "ReleaseInstanceGuard"}},
        {{"--autostart=1"}, {"AcquireInstanceGuard", "ShowFirstInstance", "ReleaseInstanceGuard"}},
        {{"--autostart"}, {"AcquireInstanceGuard", "ReleaseInstanceGuard"}},
        {{"x", "--autostart"}, {"AcquireInstanceGuard", "ReleaseInstanceGuard"}},
    };
    for (const Case& c : cases) {
        RecordingPlatform platform;
        platform.guardAnswer = RunnerPlatform::Instance::kSecond;
        EXPECT_EQ(RunRunner(c.arguments, platform), 0);
        EXPECT_THAT(platform.calls, ElementsAreArray(c.calls)) << ::testing::PrintToString(c.arguments);
    }
}

TEST(RunRunner, RemoveAutostartSkipsTheGuardAndStartsHidden) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--remove-autostart"}, {"--autostart", "--remove-autostart"}}) {
        RecordingPlatform platform;
        platform.guardAnswer = RunnerPlatform::Instance::kSecond;  // would end it if asked
        EXPECT_EQ(RunRunner(arguments, platform), 0);
        EXPECT_EQ(platform.calls.front(), "PrepareConsole");
        EXPECT_TRUE(platform.startHidden);
        EXPECT_EQ(platform.project.entryArguments, arguments);
    }
}

TEST(RunRunner, WindowStateFollowsTheFlagsAndAllArgumentsReachTheEntry) {
    struct Case {
        std::vector<std::string> arguments;
        bool hidden;
    };
    const std::vector<Case> cases = {
        {{"--autostart"}, true},         {{"a", "--autostart", "b"}, true}, {{"--AUTOSTART"}, false},
        {{"--autostart "}, false},       {{"--autostart=1"}, false},        {{"", "b"}, false},
    };
    for (const Case& c : cases) {
        RecordingPlatform platform;
        EXPECT_EQ(RunRunner(c.arguments, platform), 0);
        EXPECT_EQ(platform.startHidden, c.hidden) << ::testing::PrintToString(c.arguments);
        EXPECT_EQ(platform.project.entryArguments, c.arguments);
    }
}

TEST(RunRunner, TheMessageLoopsCodeIsTheExitCode) {
    RecordingPlatform platform;
    platform.loopCode = 3;
    EXPECT_EQ(RunRunner({}, platform), 3);
}

TEST(RunRunner, CreationFailureTearsDownAndExitsWithOne) {
    RecordingPlatform platform;
    platform.createSucceeds = false;
    EXPECT_EQ(RunRunner({}, platform), 1);
    EXPECT_THAT(platform.calls, ElementsAre("AcquireInstanceGuard", "PrepareConsole", "InitializeCom",
                                            "CreateHostWindow", "TearDownWindow"));
}

class EngineStartTest : public ::testing::Test {
protected:
    void SetUp() override { fake::resetJournal(); }

    bool start(bool startHidden) {
        EngineViewHost host;
        host.embedContent = [this](NativeWindow content) {
            fake::journal().calls.push_back("EmbedContent");
            embedded = content;
        };
        host.showHost = [this] {
            ++shows;
            return false;
        };
        hostHolder = host;
        return StartEngineView(api, MakeEngineProject(L"data", {"--a"}), 640, 480, startHidden, hostHolder,
                               controller, errors);
    }

    fake::FakeEngineApi api;
    EngineViewHost hostHolder;
    std::unique_ptr<UiViewController> controller;
    std::ostringstream errors;
    NativeWindow embedded = nullptr;
    int shows = 0;
};

TEST_F(EngineStartTest, RegistersThePluginsInOrderThenEmbedsArmsTheFrameAndRedraws) {
    ASSERT_TRUE(start(false));
    const std::vector<std::string> order = {"firebase_core",  "webview_windows", "secure_storage",
                                            "clipboard_image", "display_list",    "tray_manager",
                                            "url_launcher",   "window_manager",  "wireguard_tunnel"};
    std::vector<std::string> expected = {"CreateViewController 640x480"};
    for (const std::string& name : order) {
        expected.push_back("GetRegistrarForPlugin " + name);
        expected.push_back("Register " + name + " with " + name);
    }
    expected.insert(expected.end(), {"EmbedContent", "SetNextFrameCallback", "ForceRedraw"});
    EXPECT_THAT(fake::journal().calls, ElementsAreArray(expected));
    EXPECT_EQ(embedded, controller->view()->GetNativeWindow());
    EXPECT_EQ(fake::journal().project.entryArguments, std::vector<std::string>{"--a"});
    EXPECT_EQ(errors.str(), "");

    EXPECT_EQ(shows, 0);  // not before the first frame
    fake::journal().nextFrame();
    EXPECT_EQ(shows, 1);
}

TEST_F(EngineStartTest, MissingPluginStopsTheStartBeforeAnyEngineAndNamesIt) {
    for (const std::string name : {"firebase_core", "secure_storage", "wireguard_tunnel"}) {
        fake::resetJournal();
        controller.reset();
        errors.str("");
        fake::journal().missingPlugin = name;
        std::vector<std::string> told;
        hostHolder.reportFatal = [&](const std::string& m) { told.push_back(m); };
        EXPECT_FALSE(StartEngineView(api, MakeEngineProject(L"data", {}), 640, 480, false, hostHolder, controller,
                                     errors));
        const std::string message = "Quorvex cannot start: the required plug-in \"" + name + "\" is missing. Reinstall Quorvex.";
        EXPECT_EQ(errors.str(), message + "\n");
        EXPECT_THAT(told, ElementsAre(message));
        EXPECT_EQ(controller, nullptr);
        EXPECT_THAT(fake::journal().calls, ElementsAre());  // no engine was made, nothing registered
    }
}

TEST_F(EngineStartTest, HiddenStartDoesNotShowAtTheFirstFrame) {
    ASSERT_TRUE(start(true));
    fake::journal().nextFrame();
    EXPECT_EQ(shows, 0);
}

TEST_F(EngineStartTest, NoViewControllerIsReportedAndFails) {
    fake::journal().giveController = false;
    EXPECT_FALSE(start(false));
    EXPECT_EQ(errors.str(), "Failed to create view controller.\n");
    EXPECT_EQ(controller, nullptr);
    EXPECT_THAT(fake::journal().calls, ElementsAre("CreateViewController 640x480"));
}

TEST_F(EngineStartTest, ControllerWithoutEngineOrViewFailsQuietly) {
    for (const bool engine : {false, true}) {
        controller.reset();
        fake::resetJournal();
        fake::journal().giveEngine = engine;
        fake::journal().giveView = !engine;
        EXPECT_FALSE(start(false));
        EXPECT_EQ(errors.str(), "");
        EXPECT_THAT(fake::journal().calls, ElementsAre("CreateViewController 640x480"));
    }
}

TEST_F(EngineStartTest, ANewControllerReplacesAndFreesTheEarlierOne) {
    ASSERT_TRUE(start(false));
    fake::journal().calls.clear();
    ASSERT_TRUE(start(false));
    const auto& calls = fake::journal().calls;
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0], "CreateViewController 640x480");
    EXPECT_EQ(calls[1], "DestroyViewController");
}

}  // namespace
}  // namespace qx::runner
