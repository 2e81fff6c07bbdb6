// The fake tool run for real through QtProcessRunner: recorded command lines,
// scripted answers, tunnel-service markers and the fake engine's process table.
#include "platform/linux/QtProcessRunner.h"
#include "sim/faketool/FakeToolFolder.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <QFile>

#include <string>
#include <vector>

using qx::ProcessResult;
using qx::ProcessSpec;
using qx::sim::FakeToolFolder;

namespace {

class FakeToolTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(tools.isValid()); }

    ProcessResult run(const std::string& program, std::vector<std::string> args, std::int64_t timeoutMs = 10'000) {
        ProcessSpec spec;
        spec.program = program;
        spec.args = std::move(args);
        spec.timeoutMs = timeoutMs;
        return QCoro::waitFor(runner.run(spec));
    }
    ProcessResult runTool(const std::string& file, std::vector<std::string> args) {
        return run(tools.toolPath(file), std::move(args));
    }

    FakeToolFolder tools;
    qx::QtProcessRunner runner;
};

TEST_F(FakeToolTest, RecordsCommandLinesUnderEachName) {
    const std::string conf = tools.runnerDir() + "/quorvex.conf";
    QFile f(QString::fromStdString(conf));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[Interface]\n");
    f.close();

    EXPECT_TRUE(runTool("wireguard.exe", {"/installtunnelservice", conf}).ok());
    EXPECT_TRUE(runTool("wg.exe", {"show", "quorvex", "latest-handshakes"}).ok());
    EXPECT_TRUE(runTool("wireguard.exe", {"/uninstalltunnelservice", "quorvex"}).ok());
    // Arguments with blanks, quotes and non-ASCII survive the log unchanged.
    runTool("awg.exe", {"a b", "\"q\"", "\xC3\xA9"});

    const auto calls = tools.calls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].tool, "wireguard");
    EXPECT_EQ(calls[0].args, (std::vector<std::string>{"/installtunnelservice", conf}));
    EXPECT_EQ(calls[1].tool, "wg");
    EXPECT_EQ(calls[1].args, (std::vector<std::string>{"show", "quorvex", "latest-handshakes"}));
    EXPECT_EQ(calls[3].args, (std::vector<std::string>{"a b", "\"q\"", "\xC3\xA9"}));
    EXPECT_GT(calls[0].pid, 0);
    EXPECT_GT(calls[0].ms, 1'600'000'000'000);
    EXPECT_EQ(tools.count("wireguard"), 2);
    EXPECT_EQ(tools.lastConfig("wireguard"), "[Interface]\n");
}

TEST_F(FakeToolTest, InstallMarkerFollowsInstallAndUninstall) {
    const std::string conf = tools.runnerDir() + "/quorvex.conf";
    // A missing configuration file is refused like the real tool does.
    EXPECT_EQ(runTool("amneziawg.exe", {"/installtunnelservice", conf}).exitCode, 1);
    EXPECT_FALSE(tools.installed("amneziawg"));

    QFile f(QString::fromStdString(conf));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_TRUE(runTool("amneziawg.exe", {"/installtunnelservice", conf}).ok());
    EXPECT_TRUE(tools.installed("amneziawg"));
    EXPECT_FALSE(tools.installed("wireguard"));
    EXPECT_EQ(tools.installedConfigPath("amneziawg"), conf);

    EXPECT_TRUE(runTool("amneziawg.exe", {"/uninstalltunnelservice", "quorvex"}).ok());
    EXPECT_FALSE(tools.installed("amneziawg"));
    EXPECT_EQ(runTool("amneziawg.exe", {"/uninstalltunnelservice", "quorvex"}).exitCode, 1);
}

TEST_F(FakeToolTest, FollowsScript) {
    tools.script("wireguard", "/installtunnelservice.exit", "3");
    tools.script("wireguard", "stdout", "line1\\nline2");
    tools.script("wireguard", "stderr", "oops");
    tools.script("reg", "exit", "7");
    tools.script("reg", "exit", "5");  // the later value replaces the earlier

    auto r = runTool("wireguard.exe", {"/installtunnelservice", "/nonexistent"});
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.out, "line1\nline2");
    EXPECT_EQ(r.err, "oops");
    // The prefixed key applies only to that first argument.
    r = runTool("wireguard.exe", {"/uninstalltunnelservice", "quorvex"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "line1\nline2");

    r = run(tools.systemDir() + "/reg", {"query", "HKCU"});
    EXPECT_EQ(r.exitCode, 5);
    EXPECT_EQ(tools.callLines().back(), "reg query HKCU");
}

TEST_F(FakeToolTest, HandshakeAfterNQueries) {
    tools.setInstalled("wireguard", "x");
    tools.script("wg", "handshake_after", "2");
    tools.script("wg", "handshake_value", "1700000000");
    std::vector<std::string> outs;
    for (int i = 0; i < 4; ++i) outs.push_back(runTool("wg.exe", {"show", "quorvex", "latest-handshakes"}).out);
    EXPECT_NE(outs[0].find("\t0\n"), std::string::npos) << outs[0];
    EXPECT_NE(outs[1].find("\t0\n"), std::string::npos);
    EXPECT_NE(outs[2].find("\t1700000000\n"), std::string::npos) << outs[2];
    EXPECT_NE(outs[3].find("\t1700000000\n"), std::string::npos);
    EXPECT_EQ(tools.count("wg"), 4);
}

TEST_F(FakeToolTest, HandshakeQueryWithoutServiceFails) {
    auto r = runTool("wg.exe", {"show", "quorvex", "latest-handshakes"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.out.empty());
    tools.script("awg", "require_installed", "0");
    EXPECT_TRUE(runTool("awg.exe", {"show", "quorvex", "latest-handshakes"}).ok());
}

TEST_F(FakeToolTest, HangCrashAndDelay) {
    tools.script("schtasks", "hang", "1");
    auto r = run(tools.systemDir() + "/schtasks", {"/Query"}, 500);
    EXPECT_TRUE(r.timedOut);
    tools.script("schtasks", "hang", "0");
    tools.script("schtasks", "crash", "1");
    r = run(tools.systemDir() + "/schtasks", {"/Query"});
    EXPECT_TRUE(r.crashed);
    EXPECT_FALSE(r.ok());
}

TEST_F(FakeToolTest, EngineStaysUntilKilledAndTasklistSeesIt) {
    tools.useAsSystemFolder();
    const std::string cfg = tools.runnerDir() + "/quorvex-sb.json";
    QFile f(QString::fromStdString(cfg));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{}");
    f.close();

    ProcessSpec spec;
    spec.program = tools.toolPath("sing-box.exe");
    spec.args = {"run", "-c", cfg};
    auto child = runner.start(spec);
    ASSERT_TRUE(child->started());
    // The engine registers itself; wait (bounded) until tasklist lists it.
    std::string listed;
    for (int i = 0; i < 100 && listed.find("sing-box.exe") == std::string::npos; ++i)
        listed = run(qx::systemToolPath("tasklist"), {"/FI", "IMAGENAME eq sing-box.exe", "/NH"}).out;
    EXPECT_NE(listed.find("sing-box.exe"), std::string::npos);
    EXPECT_TRUE(child->isRunning());
    EXPECT_EQ(tools.lastConfig("sing-box"), "{}");

    auto r = run(qx::systemToolPath("taskkill"), {"/F", "/IM", "sing-box.exe"});
    EXPECT_EQ(r.exitCode, 0);
    const int code = QCoro::waitFor(child->finished());
    EXPECT_EQ(code, -1);  // killed
    r = run(qx::systemToolPath("tasklist"), {"/FI", "IMAGENAME eq sing-box.exe", "/NH"});
    EXPECT_EQ(r.out.find("sing-box.exe"), std::string::npos) << r.out;
    EXPECT_EQ(run(qx::systemToolPath("taskkill"), {"/F", "/IM", "sing-box.exe"}).exitCode, 128);
}

TEST_F(FakeToolTest, EngineWithoutConfigEndsAtOnce) {
    tools.script("sing-box", "exit_after_ms", "0");
    auto r = runTool("sing-box.exe", {"run", "-c", tools.runnerDir() + "/missing.json"});
    EXPECT_EQ(r.exitCode, 1);
}

TEST_F(FakeToolTest, EngineRefusesAMalformedDocument) {
    tools.script("sing-box", "exit_after_ms", "0");
    const std::string cfg = tools.runnerDir() + "/engine.json";
    const auto runWith = [&](const std::string& text) {
        QFile f(QString::fromStdString(cfg));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.data(), static_cast<qint64>(text.size()));
        f.close();
        return runTool("sing-box.exe", {"run", "-c", cfg});
    };
    for (const std::string bad : {"", "{", "{\"a\":1} x", "{'a':1}", "{\"a\":\"\\q\"}", "\xEF\xBB\xBF{}"}) {
        const auto r = runWith(bad);
        EXPECT_EQ(r.exitCode, 1) << bad;
        EXPECT_NE(r.err.find("decode config at " + cfg + ": malformed JSON"), std::string::npos) << r.err;
    }
    // Escapes and a document without the proxy inbound are fine: the engine runs
    // (here until exit_after_ms) and the document is kept as given.
    const std::string good = "{\"log\":{\"output\":\"\\u00e9\\ud83d\\ude00\"},\"inbounds\":[{\"type\":\"tun\"}]}";
    const auto r = runWith(good);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(tools.lastConfig("sing-box"), good);
}

}  // namespace
