#include "platform/ports/MethodChannel.h"
#include "platform/ports/PluginRegistrar.h"
#include "sim/clock/VirtualClock.h"
#include "sim/fakes/FakeProcessRunner.h"
#include "sim/fakes/FakeSecureStorage.h"
#include "sim/fakes/FakeTray.h"
#include "sim/fakes/FakeWindowManager.h"

#include <gtest/gtest.h>

#include <any>
#include <memory>

using namespace qx;
using qx::sim::VirtualClock;

namespace {

template <typename T>
struct Outcome {
    bool done = false;
    T value{};
    std::string error;
};

template <typename T>
Task<void> capture(Task<T> t, std::shared_ptr<Outcome<T>> out) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await t;
        } else {
            T v = co_await t;
            out->value = std::move(v);
        }
    } catch (const std::exception& e) {
        out->error = e.what();
    }
    out->done = true;
}

template <typename T>
auto observe(Task<T> t) {
    using V = std::conditional_t<std::is_void_v<T>, bool, T>;
    auto o = std::make_shared<Outcome<V>>();
    if constexpr (std::is_void_v<T>) {
        auto wrap = [](Task<void> inner) -> Task<bool> { return inner.then([] { return true; }); };
        capture(wrap(std::move(t)), o);
    } else {
        capture(std::move(t), o);
    }
    return o;
}

}  // namespace

TEST(PluginRegistrar, FindsByNameAndKindKeepsOrder) {
    PluginRegistrar reg;
    auto store = std::make_shared<sim::FakeSecureStorage>();
    auto tray = std::make_shared<sim::FakeTray>();
    reg.add(plugin_names::kTray, tray);
    reg.add(plugin_names::kSecureStorage, store);
    EXPECT_EQ(reg.find<SecureStorage>(plugin_names::kSecureStorage), store.get());
    EXPECT_EQ(reg.find<Tray>(plugin_names::kSecureStorage), nullptr);  // wrong kind
    EXPECT_EQ(reg.find<Tray>(plugin_names::kWindowManager), nullptr);  // absent
    EXPECT_EQ(reg.names(), (std::vector<std::string>{"tray_manager", "secure_storage"}));
    try {
        reg.require<WindowManager>(plugin_names::kWindowManager);
        FAIL() << "expected MissingPluginException";
    } catch (const MissingPluginException& e) {
        EXPECT_STREQ(e.what(), "No implementation found for plug-in window_manager");
    }
    reg.remove(plugin_names::kTray);
    EXPECT_FALSE(reg.has(plugin_names::kTray));
    EXPECT_EQ(reg.names(), (std::vector<std::string>{"secure_storage"}));
}

TEST(PluginRegistrar, NineRegistrationNamesInRunnerOrder) {
    ASSERT_EQ(std::size(plugin_names::kAll), 9u);
    EXPECT_EQ(plugin_names::kAll[0], plugin_names::kFirebaseCore);
    EXPECT_EQ(plugin_names::kAll[2], plugin_names::kSecureStorage);
    EXPECT_EQ(plugin_names::kAll[8], plugin_names::kWireGuard);
}

TEST(MethodChannel, UnansweredChannelFailsWithMissingPlugin) {
    ChannelRegistry reg;
    MethodChannel apps("quorvex/apps", reg);
    auto r = observe(apps.invoke("openFile", std::string("a.mp4")));
    ASSERT_TRUE(r->done);
    EXPECT_EQ(r->error, "No implementation found for method openFile on channel quorvex/apps");
}

namespace {
Task<std::any> echoHandler(std::string method, std::any args) {
    co_return std::any(method + ":" + std::any_cast<std::string>(args));
}
}  // namespace

TEST(MethodChannel, RegisteredHandlerAnswers) {
    ChannelRegistry reg;
    reg.setHandler("quorvex/apps", echoHandler);
    MethodChannel apps("quorvex/apps", reg);
    auto r = observe(apps.invoke("open", std::string("x")));
    ASSERT_TRUE(r->done);
    EXPECT_EQ(std::any_cast<std::string>(r->value), "open:x");
    reg.setHandler("quorvex/apps", {});
    auto gone = observe(apps.invoke("open", std::string("x")));
    EXPECT_FALSE(gone->error.empty());
}

TEST(ScriptedFakes, FailHangLaterAndHold) {
    VirtualClock clock;
    sim::FakeSecureStorage store(clock);
    store.data["qx_token"] = "t";

    store.failOn("read", "locked", 1);
    auto failed = observe(store.read("qx_token"));
    EXPECT_EQ(failed->error, "locked");
    auto second = observe(store.read("qx_token"));  // the failure was for one call only
    EXPECT_EQ(second->value, std::optional<std::string>("t"));

    store.answerLater("write", 500);
    auto later = observe(store.write("qx_lang", "en"));
    clock.advance(499);
    EXPECT_FALSE(later->done);
    clock.advance(1);
    EXPECT_TRUE(later->done);
    EXPECT_EQ(store.data["qx_lang"], "en");

    store.hangOn("readAll");
    auto hung = observe(store.readAll());
    clock.advance(1'000'000);
    EXPECT_FALSE(hung->done);

    store.holdOn("remove");
    auto held = observe(store.remove("qx_lang"));
    EXPECT_FALSE(held->done);
    store.release("remove");
    EXPECT_TRUE(held->done);
    EXPECT_EQ(store.count("read"), 2);
    EXPECT_EQ(store.methods().front(), "read");
}

TEST(ScriptedFakes, WindowManagerKeepsStateAndRecordsArgs) {
    VirtualClock clock;
    sim::FakeWindowManager wm(clock);
    observe(wm.setBounds({10, 20, 300, 400}));
    observe(wm.show());
    observe(wm.setSkipTaskbar(true));
    EXPECT_TRUE(wm.visible);
    EXPECT_TRUE(wm.skipTaskbar);
    EXPECT_EQ(wm.rect, (Rect{10, 20, 300, 400}));
    ASSERT_EQ(wm.calls().size(), 3u);
    EXPECT_EQ(wm.calls()[2].args, "1");
}

TEST(ScriptedFakes, ProcessRunnerScriptsByProgramNameAndChildrenEndOnDemand) {
    VirtualClock clock;
    sim::FakeProcessRunner runner(clock);
    ProcessResult two;
    two.started = true;
    two.exitCode = 2;
    runner.queued["wg.exe"].push_back(two);
    auto a = observe(runner.run({"C:\\app\\wg.exe", {"show", "quorvex", "latest-handshakes"}}));
    auto b = observe(runner.run({"C:\\app\\wg.exe", {"show"}}));
    EXPECT_EQ(a->value.exitCode, 2);
    EXPECT_EQ(b->value.exitCode, 0);
    EXPECT_EQ(runner.commandLines().front(), "wg.exe show quorvex latest-handshakes");

    auto child = runner.start({"/x/sing-box.exe", {"run", "-c", "f.json"}});
    int code = 0;
    bool crashed = false;
    child->onExit([&](int c, bool k) {
        code = c;
        crashed = k;
    });
    EXPECT_TRUE(child->isRunning());
    child->kill();
    EXPECT_FALSE(child->isRunning());
    EXPECT_TRUE(crashed);
    EXPECT_EQ(code, -1);
}

TEST(ScriptedFakes, ReadingTwiceGivesTheSameAnswer) {
    VirtualClock clock;
    sim::FakeProcessRunner runner(clock);
    ProcessResult scripted;
    scripted.started = true;
    scripted.out = "peer\t1700000000\n";
    runner.results["wg.exe"] = scripted;
    auto a = observe(runner.run({"/x/wg.exe", {}}));
    auto b = observe(runner.run({"/x/wg.exe", {}}));
    EXPECT_EQ(a->value.out, scripted.out);
    EXPECT_EQ(b->value.out, scripted.out);  // the script is not consumed by the first answer
}
