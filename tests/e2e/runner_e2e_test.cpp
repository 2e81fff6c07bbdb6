// The shipped program itself: the runner, loading data/app.so, as a child
// process against the simulator and the fake tunnel programs, with a store that
// holds a session and auto-connect on. With nobody at the window it signs in
// with that session, registers the device and brings the tunnel up; SIGTERM then
// ends it cleanly.
#include "ChildProgram.h"
#include "E2eRig.h"
#include "ShippedRunner.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
using qx::e2e::ChildProgram;
using qx::e2e::E2eRig;
using qx::e2e::requestsTo;
using qx::e2e::waitUntil;

// Bounds, not expectations: generous for a loaded machine.
constexpr int kUpMs = 30'000;
constexpr int kQuitMs = 30'000;
constexpr int kPollMs = 50;

// Checks pred every kPollMs (the event loop runs in between) until it holds or maxMs passed.
bool pollUntil(const std::function<bool()>& pred, int maxMs) {
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > maxMs) return false;
        waitUntil([] { return false; }, kPollMs);
    }
    return true;
}

bool startsAny(const std::vector<std::string>& lines, const std::string& prefix) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
}

class RunnerE2e : public ::testing::Test {
protected:
    // Whatever happened, the program and everything it started go before the simulator does.
    void TearDown() override { program.killGroup(); }

    json simState() { return rig.sim.control("GET", "/_sim/state").json; }

    E2eRig rig;
    QTemporaryDir scratch;
    ChildProgram program;
    std::string error;
};

TEST_F(RunnerE2e, AutoConnectsByItselfThenQuitsCleanlyOnSigterm) {
    ASSERT_TRUE(scratch.isValid());
    ASSERT_TRUE(rig.start({QStringLiteral("--seed"), QStringLiteral("19")})) << rig.error;

    // The session and the setting as the application stores them: the real state over the
    // store the program will open signs in anonymously and turns auto-connect on.
    ASSERT_TRUE(rig.boot("wireguard")) << rig.error;
    ASSERT_TRUE(rig.run(rig.state->loginAnonymous())) << rig.error;
    ASSERT_TRUE(rig.run(rig.state->setAutoConnectWin(true))) << rig.error;
    rig.shutDown();
    const json before = simState();
    ASSERT_TRUE(before.is_object());
    ASSERT_TRUE(before["registrations"].empty()) << before.dump();
    ASSERT_EQ(before.value("tunnel", "?"), "");
    rig.sim.control("DELETE", "/_sim/requests");
    rig.tools.clearCalls();

    ASSERT_TRUE(qx::e2e::installRunner(rig.tools, &error)) << error;
    ASSERT_TRUE(program.start(qx::e2e::runnerProgram(rig.tools), {},
                              qx::e2e::runnerEnvironment(rig, rig.storeDir(), scratch.path()),
                              scratch.path() + QStringLiteral("/program.log"), &error))
        << error;

    // Up: the simulator sees this device registered and the tunnel program's service installed.
    json state;
    const bool up = pollUntil(
        [&] {
            if (!program.running()) return true;
            state = simState();
            return state.is_object() && state.value("tunnel", "") == "wireguard" && !state["registrations"].empty();
        },
        kUpMs);
    ASSERT_TRUE(program.running()) << "the program ended by itself:\n" << program.output();
    ASSERT_TRUE(up) << "no tunnel within " << kUpMs << " ms: " << state.dump() << "\n" << program.output();

    EXPECT_TRUE(program.mark("first_frame")) << program.output();
    EXPECT_TRUE(program.mark("boot_done")) << program.output();
    // The frame read by the launcher's clock agrees with the program's own count
    // from its start, which the kernel knows only to its 10 ms tick (and which
    // misses the moments between the launch and the kernel's start).
    const auto frameMs = program.mark("first_frame");
    const auto frameSinceLaunch = program.sinceLaunchMs("first_frame");
    ASSERT_TRUE(frameSinceLaunch) << program.output();
    if (frameMs) {
        EXPECT_GE(*frameSinceLaunch, double(*frameMs) - 12.0) << program.output();
        EXPECT_LE(*frameSinceLaunch, double(*frameMs) + 2000.0) << program.output();
    }
    ASSERT_EQ(state["registrations"].size(), 1u) << state.dump();
    EXPECT_EQ(state["registrations"][0].value("proto", ""), "wireguard");
    EXPECT_EQ(state.value("users", 0), before.value("users", -1)) << "no new account";

    // Signed in with the stored session: its backend requests carry the token and are answered.
    std::vector<json> log;
    EXPECT_TRUE(pollUntil(
        [&] {
            log = rig.sim.requests();
            return !requestsTo(log, "/user/v3/profile").empty();
        },
        kUpMs))
        << "the session's profile was never asked for";
    const auto registered = requestsTo(log, "/user/v3/device/register");
    ASSERT_EQ(registered.size(), 1u);
    EXPECT_TRUE(registered[0].value("auth", false));
    EXPECT_EQ(registered[0].value("status", 0), 200);
    EXPECT_EQ(registered[0].value("deviceId", ""), state["registrations"][0].value("deviceId", "?"));
    EXPECT_TRUE(requestsTo(log, "/auth/anonymousUser").empty()) << "the stored session is used";
    const auto profile = requestsTo(log, "/user/v3/profile");
    ASSERT_FALSE(profile.empty());
    EXPECT_TRUE(profile[0].value("auth", false));
    EXPECT_EQ(profile[0].value("status", 0), 200);
    for (const auto& r : log) {
        if (r.value("path", "").rfind("/quorvex/api/", 0) == 0) {
            EXPECT_NE(r.value("status", 0), 401) << r.dump();
        }
    }

    // The tunnel program was given this run's configuration as a service.
    const std::vector<std::string> calls = rig.tools.callLines();
    EXPECT_TRUE(startsAny(calls, "wireguard /installtunnelservice ")) << ::testing::PrintToString(calls);
    EXPECT_TRUE(rig.tools.installed("wireguard"));

    ASSERT_TRUE(program.terminate(kQuitMs)) << "still running " << kQuitMs << " ms after SIGTERM";
    EXPECT_TRUE(program.exitedNormally()) << program.output();
    EXPECT_EQ(program.exitCode(), 0) << program.output();
    // The tunnel is a service of its own: ending the program leaves it up (the next start
    // adopts it); only the tray's Quit takes it down first.
    EXPECT_TRUE(rig.tools.installed("wireguard"));
    EXPECT_EQ(simState().value("tunnel", ""), "wireguard");
}

}  // namespace

// "--remove-autostart" through the real autostart code and the system tools (the
// fake schtasks and reg): the task and both legacy values are deleted, nothing
// else starts, and the exit code says whether the removal held.
TEST_F(RunnerE2e, RemoveAutostartDeletesTheTaskAndTheRunValuesAndSaysWhetherItDid) {
    ASSERT_TRUE(scratch.isValid());
    ASSERT_TRUE(qx::e2e::installRunner(rig.tools, &error)) << error;
    const std::string exe = qx::e2e::runnerProgram(rig.tools).toStdString();
    const std::string run = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    const std::string approved = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> reg;  // the fake reg's script
        int exitCode;
    };
    const Case cases[] = {
        {"deleted", {}, 0},
        {"the values were not there", {{"delete.exit", "1"}, {"query.exit", "1"}}, 0},
        {"a value is still there", {{"delete.exit", "1"}, {"query.exit", "0"}}, 1},
    };
    for (const auto& c : cases) {
        rig.tools.clearScript("reg");
        for (const auto& [key, value] : c.reg) rig.tools.script("reg", key, value);
        rig.tools.clearCalls();
        ChildProgram once;
        ASSERT_TRUE(once.start(QString::fromStdString(exe), {QStringLiteral("--remove-autostart")},
                               qx::e2e::runnerEnvironment(rig, rig.storeDir(), scratch.path()),
                               scratch.path() + QStringLiteral("/remove.log"), &error))
            << error;
        ASSERT_TRUE(pollUntil([&] { return !once.running(); }, kQuitMs)) << c.name << "\n" << once.output();
        EXPECT_TRUE(once.exitedNormally()) << c.name;
        EXPECT_EQ(once.exitCode(), c.exitCode) << c.name << "\n" << once.output();

        std::vector<std::string> expected = {"schtasks /delete /tn Quorvex AutoStart /f",
                                             "reg delete " + run + " /v Quorvex /f"};
        if (!c.reg.empty()) expected.push_back("reg query " + run + " /v Quorvex");
        expected.push_back("reg delete " + approved + " /v Quorvex /f");
        if (!c.reg.empty()) expected.push_back("reg query " + approved + " /v Quorvex");
        EXPECT_EQ(rig.tools.callLines(), expected) << c.name;
        EXPECT_FALSE(once.mark("first_frame")) << "nothing else of the start-up runs";
    }
}
