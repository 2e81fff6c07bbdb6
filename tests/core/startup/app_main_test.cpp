// The start-up order with doubles for every area it calls.
#include "base/async/ErrorHook.h"
#include "app/core/i18n/Languages.h"
#include "app/core/startup/AppMain.h"
#include "app/core/startup/BootTrace.h"
#include "app/core/startup/CrashRule.h"
#include "app/core/startup/DiagLog.h"
#include "app/core/startup/LaunchFlags.h"
#include "app/core/startup/StandIns.h"
#include "app/core/startup/UiErrors.h"
#include "app/core/config/AppVersion.h"
#include "app/core/store/DeviceMeta.h"
#include "sim/clock/VirtualClock.h"
#include "tests/core/store/FakeSecureStorage.h"
#include "tests/core/store/Outcome.h"

#include <gtest/gtest.h>

#include <stdexcept>

using qx::StartupParams;
using qx::Task;
using qx::test::observe;

namespace {

using Log = std::vector<std::string>;

// How the fake removal ends. Only removed may lead to exit code 0; the other two both mean that
// removal is not established.
enum class Removal { removed, notRemoved, throws };

struct FakeAutostart final : qx::AutostartRemover {
    Log* log;
    Removal outcome;
    FakeAutostart(Log* l, Removal o) : log(l), outcome(o) {}
    // The call is logged before it can fail, so the log shows the attempt in all three outcomes.
    Task<bool> removeAll() override {
        log->push_back("autostart.removeAll");
        if (outcome == Removal::throws) throw std::runtime_error("schtasks failed");
        co_return outcome == Removal::removed;
    }
};

// Switching telemetry on or off goes to the shared log because its place in the start-up order
// matters. Errors and events are kept in separate lists so tests can compare them without the
// order entries.
struct FakeTelemetry final : qx::TelemetryPort {
    Log* log;
    bool enabled = false;
    std::vector<std::string> errors;
    std::vector<std::pair<std::string, StartupParams>> added;
    std::optional<std::pair<bool, std::optional<std::string>>> launchArgs;
    explicit FakeTelemetry(Log* l) : log(l) {}
    void setEnabled(bool on) override {
        enabled = on;
        log->push_back(on ? "telemetry.on" : "telemetry.off");
    }
    bool reportError(const std::string& m) override {
        errors.push_back(m);
        return enabled;
    }
    void add(const std::string& name, const StartupParams& p) override { added.emplace_back(name, p); }
    // Keeps what start-up worked out about this launch and answers with two fixed events, so a
    // test can check the input and the later queueing separately.
    std::vector<qx::LaunchEvent> launchEvents(bool had, std::optional<std::string> last) override {
        launchArgs = {had, last};
        return {{"first_open", StartupParams::object()}, {"app_open", StartupParams::object()}};
    }
};

struct FakeAnalytics final : qx::AnalyticsPort {
    Log* log;
    bool firebase = false;
    std::function<void()> onEnable;
    std::vector<std::pair<std::string, StartupParams>> firebaseEvents, events;
    explicit FakeAnalytics(Log* l) : log(l) {}
    void enable() override {
        log->push_back("analytics.enable");
        // Set before onEnable runs, so a callback that throws still leaves the Firebase side
        // present. The test with a working Firebase relies on this when it expects events on both
        // routes.
        firebase = true;
        if (onEnable) onEnable();
    }
    bool hasFirebase() const override { return firebase; }
    void firebaseEvent(const std::string& n, const StartupParams& p) override { firebaseEvents.emplace_back(n, p); }
    void event(const std::string& n, const StartupParams& p) override { events.emplace_back(n, p); }
};

struct FakeFirebase final : qx::FirebaseCore {
    Log* log;
    // Failing is the default, so a test that needs a working Firebase must switch this off.
    bool fail = true;
    explicit FakeFirebase(Log* l) : log(l) {}
    Task<void> initializeApp() override {
        log->push_back("firebase.init");
        if (fail) throw qx::MissingPluginException("unavailable");
        co_return;
    }
};

// Takes no part in the shared log; tests compare its records instead, including the fatal flag
// that start-up chose for each error.
struct FakeCrashlytics final : qx::CrashlyticsPort {
    std::vector<std::pair<std::string, bool>> records;  // (text, fatal)
    void recordError(const std::string& e, const std::string&, bool fatal) override { records.emplace_back(e, fatal); }
};

struct FakeDesktop final : qx::DesktopPort {
    Log* log;
    explicit FakeDesktop(Log* l) : log(l) {}
    Task<void> initEarly(bool autostart) override {
        log->push_back(autostart ? "desktop.initEarly(autostart)" : "desktop.initEarly");
        co_return;
    }
};

struct FakeUi final : qx::UiHost {
    Log* log;
    // The callback is stored, not called. A test plays the first frame itself, at the virtual time
    // it wants.
    std::function<void()> firstFrame;
    std::optional<int> exitCode;
    explicit FakeUi(Log* l) : log(l) {}
    void ensureBinding() override { log->push_back("ui.binding"); }
    void installErrorView() override { log->push_back("ui.errorView"); }
    Task<void> requestPortraitUp() override {
        log->push_back("ui.portrait");
        co_return;
    }
    void runBootView() override { log->push_back("ui.bootView"); }
    void onFirstFrame(std::function<void()> a) override { firstFrame = std::move(a); }
    // Records the code instead of ending the process, so start-up carries on from here and has to
    // return by itself. That is why the removal test also checks the returned end value.
    void exitProcess(int code) override {
        log->push_back("ui.exit(" + std::to_string(code) + ")");
        exitCode = code;
    }
};

struct FakeLang final : qx::LanguagePort {
    Log* log;
    std::string device = "de";
    bool failDevice = false;
    // Stays unset until setLang is called, which lets a test tell "no language chosen" from a
    // chosen one.
    std::optional<std::string> set;
    explicit FakeLang(Log* l) : log(l) {}
    std::string deviceLang() override {
        if (failDevice) throw std::runtime_error("no locale");
        return device;
    }
    void setLang(const std::string& code) override {
        log->push_back("lang=" + code);
        set = code;
    }
};

struct FakeDeviceInfo final : qx::DeviceInfoService {
    Log* log;
    explicit FakeDeviceInfo(Log* l) : log(l) {}
    Task<std::string> computerName() override {
        log->push_back("deviceInfo");
        co_return std::string("PC-1");
    }
};

// One start-up's world: every double, the storage and a virtual clock.
struct World {
    Log log;
    // Must stand before trace, which is built from it: members are made in the order they are
    // declared.
    qx::sim::VirtualClock clock;
    qx::BootTrace trace{clock};
    std::shared_ptr<qx::test::FakeSecureStorage> storage = std::make_shared<qx::test::FakeSecureStorage>();
    Removal autostartOutcome = Removal::throws;
    bool autostartMakeFails = false;
    // The doubles keep the address of log, so a World must stay where it was built; a copy would
    // go on writing to the first one's log.
    std::shared_ptr<FakeTelemetry> telemetry = std::make_shared<FakeTelemetry>(&log);
    std::shared_ptr<FakeCrashlytics> crashlytics = std::make_shared<FakeCrashlytics>();
    FakeAnalytics analytics{&log};
    FakeFirebase firebase{&log};
    FakeDesktop desktop{&log};
    FakeUi ui{&log};
    FakeLang lang{&log};
    FakeDeviceInfo deviceInfo{&log};
    int storeOpens = 0;

    // Start-up writes these process-wide values, so each World sets them to known ones first. The
    // values differ from what start-up writes, which lets a test prove that the step did or did
    // not run.
    World() {
        qx::gAppVersion = "0.0.0";
        qx::gDeviceName = "Mobile";
        qx::gDeviceType = "mobile";
        qx::diagLogHook = nullptr;
        qx::setUncaughtErrorHook({});
        qx::setUiErrorHook({});
    }
    // Hooks left behind by start-up lead to this World's doubles. Clearing them here keeps an
    // error in a later test from reaching objects that are gone.
    ~World() {
        qx::diagLogHook = nullptr;
        qx::setUncaughtErrorHook({});
        qx::setUiErrorHook({});
    }

    // Most of these are plain pointers or lambdas into this World, so the World must outlive the
    // start-up that uses them.
    qx::StartupDeps deps() {
        qx::StartupDeps d;
        d.clock = &clock;
        d.trace = &trace;
        d.diag = [this](const std::string& s) { log.push_back("diag:" + s); };
        d.makeAutostart = [this]() -> std::unique_ptr<qx::AutostartRemover> {
            // Logged before the possible throw, so a failed creation still shows up as an attempt.
            log.push_back("autostart.make");
            if (autostartMakeFails) throw std::runtime_error("no executable path");
            return std::make_unique<FakeAutostart>(&log, autostartOutcome);
        };
        d.deviceInfo = &deviceInfo;
        d.openStore = [this] {
            ++storeOpens;
            log.push_back("store.open");
            return qx::SharedResult<qx::SecureTokenStore::Ptr>(qx::SecureTokenStore::create(storage));
        };
        d.lang = &lang;
        d.firebase = &firebase;
        d.crashlytics = crashlytics;
        d.telemetry = telemetry;
        d.analytics = &analytics;
        d.desktop = &desktop;
        d.ui = &ui;
        d.flagImageHost = "flags.example";
        return d;
    }

    // Starts the whole start-up and returns at once with its observed outcome. With a held store
    // the outcome is not done yet, so callers check done before reading value.
    std::shared_ptr<qx::test::Outcome<qx::StartupEnd>> run(std::vector<std::string> args) {
        return observe(qx::appMain(std::move(args), deps()));
    }
};

std::vector<std::string> names(const std::vector<std::pair<std::string, StartupParams>>& evs) {
    std::vector<std::string> out;
    for (const auto& e : evs) out.push_back(e.first);
    return out;
}

}  // namespace

TEST(AppMain, RemoveAutostartRunsNothingElseAndItsExitCodeSaysWhetherItWasRemoved) {
    struct Row {
        const char* name;
        std::vector<std::string> args;
        bool makeFails;
        Removal outcome;
        int exitCode;
    };
    const std::vector<Row> rows = {
        {"alone, removed", {"--remove-autostart"}, false, Removal::removed, 0},
        {"among others, removed", {"--autostart", "x", "--remove-autostart"}, false, Removal::removed, 0},
        {"removal not established", {"--remove-autostart"}, false, Removal::notRemoved, 1},
        {"removal raises", {"--remove-autostart"}, false, Removal::throws, 1},
        {"the task object cannot be made", {"--remove-autostart"}, true, Removal::removed, 1},
    };
    for (const auto& row : rows) {
        // A new World for each row resets the log, the clock and the global hooks, so no row sees
        // the traces of the one before.
        World w;
        w.autostartMakeFails = row.makeFails;
        w.autostartOutcome = row.outcome;
        auto r = w.run(row.args);
        ASSERT_TRUE(r->done) << row.name;
        EXPECT_EQ(r->error, "") << row.name;
        EXPECT_EQ(*r->value, qx::StartupEnd::exited) << row.name;
        EXPECT_EQ(w.ui.exitCode, row.exitCode) << row.name;
        Log expected = {"ui.binding", "diag:main-start", "autostart.make"};
        // removeAll can be expected only if the object was made; a failed creation goes straight
        // to exit code 1.
        if (!row.makeFails) expected.push_back("autostart.removeAll");
        expected.push_back("ui.exit(" + std::to_string(row.exitCode) + ")");
        EXPECT_EQ(w.log, expected) << row.name;
        // These checks prove that the removal run stopped early: the store was not opened,
        // telemetry stayed off, no log hook was set, the version global kept its starting value,
        // and the trace holds a single mark.
        EXPECT_EQ(w.storeOpens, 0);
        EXPECT_FALSE(w.telemetry->enabled);
        EXPECT_TRUE(w.telemetry->added.empty());
        EXPECT_FALSE(qx::diagLogHook);
        EXPECT_EQ(qx::gAppVersion, "0.0.0");
        EXPECT_EQ(w.trace.marks().size(), 1u);
    }
}

TEST(AppMain, FirebaseFailingStillEnablesTelemetryRoutesErrorsAndQueuesLaunchEvents) {
    World w;
    auto r = w.run({});
    ASSERT_TRUE(r->done);
    EXPECT_EQ(*r->value, qx::StartupEnd::bootStarted);

    // The order is the point of this test. The error view comes before the first step that can
    // fail visibly, the language is set before the boot view needs it, and "telemetry.on" follows
    // "firebase.init" even though that step threw.
    const Log expected = {"ui.binding",   "diag:main-start", "ui.errorView",      "ui.portrait",
                          "deviceInfo",   "store.open",      "lang=de",           "firebase.init",
                          "telemetry.on", "diag:before-windesktop", "desktop.initEarly", "diag:after-windesktop",
                          "diag:runApp boot", "ui.bootView"};
    EXPECT_EQ(w.log, expected);
    EXPECT_EQ(qx::gAppVersion, "0.0.36");
    EXPECT_EQ(qx::gDeviceName, "PC-1");
    EXPECT_TRUE(qx::diagLogHook);

    // Launch events: queued without the Firebase side; the version is stored after.
    ASSERT_TRUE(w.telemetry->launchArgs);
    EXPECT_EQ(w.telemetry->launchArgs->first, false);
    // No earlier version is seen although the store holds the current one a few lines below. The
    // old value must be read before the new one is written, or an update could never be noticed.
    EXPECT_EQ(w.telemetry->launchArgs->second, std::nullopt);
    EXPECT_EQ(names(w.telemetry->added), (std::vector<std::string>{"first_open", "app_open"}));
    EXPECT_TRUE(w.analytics.firebaseEvents.empty());
    EXPECT_EQ(w.storage->data["qx_last_win_ver"], std::string(qx::kAppVersion));

    // Errors now go to the own telemetry, never to the crash reporter.
    qx::reportUncaught(std::make_exception_ptr(std::runtime_error("late failure")), "x");
    qx::reportUiError({"build failed", "#0 view"});
    // The reporter receives the message text alone; the second part given to reportUiError, "#0
    // view", does not appear.
    EXPECT_EQ(w.telemetry->errors, (std::vector<std::string>{"late failure", "build failed"}));
    EXPECT_TRUE(w.crashlytics->records.empty());

    // Marks: first time wins, first_frame on the first frame.
    std::vector<std::string> marked;
    for (const auto& [step, ms] : w.trace.marks()) marked.push_back(step);
    // first_frame is missing here because the fake UI has not been told to draw yet.
    EXPECT_EQ(marked, (std::vector<std::string>{"main", "meta", "store", "lang", "firebase", "runapp"}));
    ASSERT_TRUE(w.ui.firstFrame);
    w.clock.advance(5);
    w.ui.firstFrame();
    // Marking a known step again must neither move it to the end nor change its time, as the next
    // three lines check.
    w.trace.mark("main");
    EXPECT_EQ(w.trace.marks().back().first, "first_frame");
    EXPECT_EQ(*w.trace.at("first_frame"), 5);
    EXPECT_EQ(*w.trace.at("main"), 0);
}

TEST(AppMain, CrashlyticsHearsErrorsOnlyDuringTheFirebaseStep) {
    World w;
    w.firebase.fail = false;
    // Errors raised while the Firebase step runs (here: from the analytics front).
    w.analytics.onEnable = [] {
        // These errors are raised inside enable(), while the crash reporter's hooks are in place.
        // The first two are network noise and go in as non-fatal, the second because its address
        // holds the flag image host, matched without regard to case. The third is a real fault and
        // is fatal. The uncaught error is recorded as non-fatal.
        qx::reportUiError({"HttpException: Connection reset by peer", ""});
        qx::reportUiError({"Failed to load https://FLAGS.example/w640/de.png", ""});
        qx::reportUiError({"Null check operator used on a null value", ""});
        qx::reportUncaught(std::make_exception_ptr(std::runtime_error("async boom")), "x");
        throw std::runtime_error("enable failed");  // ignored
    };
    // A stored token and an older version make this a launch of a known user after an update, and
    // both facts must reach launchEvents.
    w.storage->data["qx_token"] = "t";
    w.storage->data["qx_last_win_ver"] = "0.0.30";
    auto r = w.run({"--autostart"});
    ASSERT_TRUE(r->done);
    EXPECT_EQ(*r->value, qx::StartupEnd::bootStarted);

    const std::vector<std::pair<std::string, bool>> expected = {
        {"HttpException: Connection reset by peer", false},
        {"Failed to load https://FLAGS.example/w640/de.png", false},
        {"Null check operator used on a null value", true},
        {"async boom", false},
    };
    EXPECT_EQ(w.crashlytics->records, expected);
    // Telemetry is switched on but gets none of the four errors, so no error is reported twice.
    EXPECT_TRUE(w.telemetry->errors.empty());
    EXPECT_TRUE(w.telemetry->enabled);

    // Firebase worked: launch events go both ways; the autostart event through the front.
    EXPECT_EQ(w.telemetry->launchArgs->first, true);
    EXPECT_EQ(w.telemetry->launchArgs->second, "0.0.30");
    // Events still go to Firebase after enable() threw, since hasFirebase() was already true by
    // then.
    EXPECT_EQ(names(w.analytics.firebaseEvents), (std::vector<std::string>{"first_open", "app_open"}));
    EXPECT_TRUE(w.analytics.firebaseEvents[0].second.is_null());  // empty map: no parameters
    EXPECT_EQ(names(w.telemetry->added), (std::vector<std::string>{"first_open", "app_open"}));
    EXPECT_EQ(names(w.analytics.events), (std::vector<std::string>{"autostart_launch"}));
    // The flag must reach the desktop step as well as the analytics event.
    EXPECT_NE(std::find(w.log.begin(), w.log.end(), "desktop.initEarly(autostart)"), w.log.end());

    // After start-up the final hooks replace the crash reporter's.
    qx::reportUiError({"later", ""});
    // The count stays at the four records from the Firebase step, so the error raised just before
    // went to telemetry alone.
    EXPECT_EQ(w.crashlytics->records.size(), 4u);
    EXPECT_EQ(w.telemetry->errors, (std::vector<std::string>{"later"}));
}

TEST(AppMain, AccountOrConnectionComesFromTokenElseFirstConnection) {
    struct Row {
        std::optional<std::string> token, firstConn;
        bool had;
    };
    // A token is enough by itself. Without one the first-connection mark decides, and there the
    // text "1" counts while "0" does not, so its mere presence proves nothing.
    const std::vector<Row> rows = {
        {std::nullopt, std::nullopt, false}, {"tok", std::nullopt, true}, {"", "1", true},
        {"", std::nullopt, false},           {std::nullopt, "0", false},
    };
    for (const auto& row : rows) {
        World w;
        if (row.token) w.storage->data["qx_token"] = *row.token;
        if (row.firstConn) w.storage->data["qx_first_conn"] = *row.firstConn;
        ASSERT_TRUE(w.run({})->done);
        ASSERT_TRUE(w.telemetry->launchArgs);
        EXPECT_EQ(w.telemetry->launchArgs->first, row.had) << row.token.value_or("-") << "/" << row.firstConn.value_or("-");
    }
}

TEST(AppMain, LaunchEventsFailureSkipsOnlyThatStep) {
    World w;
    w.storage->failWrites = {"qx_last_win_ver", "qx_device_id"};
    // With reads failing too, the launch is treated like one with nothing stored. Both events are
    // still queued, and the failed write of the version does not take them back or stop the boot
    // view.
    w.storage->failReads = true;
    auto r = w.run({});
    ASSERT_TRUE(r->done);
    EXPECT_EQ(*r->value, qx::StartupEnd::bootStarted);
    EXPECT_EQ(names(w.telemetry->added), (std::vector<std::string>{"first_open", "app_open"}));
    EXPECT_EQ(w.log.back(), "ui.bootView");
}

TEST(AppMain, LanguageIsTheSavedCodeWhenKnownElseTheSystemOne) {
    struct Row {
        std::optional<std::string> stored;
        std::string expected;
    };
    // A saved code counts only if it matches a known one exactly. "sv" is not known and "JA"
    // differs in case, so both fall back to the device language "de" of the fake.
    const std::vector<Row> rows = {
        {"ja", "ja"}, {"az", "az"}, {"sv", "de"}, {"JA", "de"}, {"", "de"}, {std::nullopt, "de"},
    };
    for (const auto& row : rows) {
        World w;
        if (row.stored) w.storage->data["qx_lang"] = *row.stored;
        ASSERT_TRUE(w.run({})->done);
        EXPECT_EQ(w.lang.set, row.expected) << row.stored.value_or("<absent>");
    }
}

// A store that takes 3 s to open: the language is chosen at 1500 ms, and the
// boot view is up and draws its first frame meanwhile; the launch events follow
// once the store is open.
TEST(AppMain, AStoreSlowerThan1500msGivesTheSystemLanguageAndHoldsNothingBack) {
    World w;
    w.storage->data["qx_lang"] = "ja";
    // Holds the opening of the store until the gate is resolved, here by a timer at 3000 ms of
    // virtual time. No real time passes.
    w.storage->gate.emplace();
    w.clock.singleShot(3000, [&w] { w.storage->gate->resolve(); });
    auto r = w.run({});
    // One millisecond before the limit nothing is chosen yet; the next advance of 1 ms lands
    // exactly on 1500.
    w.clock.advance(1499);
    EXPECT_FALSE(w.lang.set);
    w.clock.advance(1);
    EXPECT_EQ(w.lang.set, "de");
    ASSERT_TRUE(r->done);
    EXPECT_EQ(*r->value, qx::StartupEnd::bootStarted);
    EXPECT_EQ(w.log.back(), "ui.bootView");
    ASSERT_TRUE(w.ui.firstFrame);
    w.ui.firstFrame();
    EXPECT_EQ(*w.trace.at("first_frame"), 1500);
    EXPECT_FALSE(w.trace.at("store"));
    // The launch events need data from the store, so they are still waiting although start-up
    // itself has ended.
    EXPECT_FALSE(w.telemetry->launchArgs);

    // 1500 more on top of the 1500 already passed brings the clock to 3000, when the timer opens
    // the store.
    w.clock.advance(1500);
    EXPECT_EQ(*w.trace.at("store"), 3000);
    EXPECT_EQ(names(w.telemetry->added), (std::vector<std::string>{"first_open", "app_open"}));
    EXPECT_EQ(w.storage->data["qx_last_win_ver"], std::string(qx::kAppVersion));
    // The saved "ja" arrives too late and is ignored, so the language does not change under a view
    // that is already showing.
    EXPECT_EQ(w.lang.set, "de");
    std::vector<std::string> marked;
    for (const auto& [step, ms] : w.trace.marks()) marked.push_back(step);
    // The trace lists steps in the order they happened, so store comes last here, while with a
    // fast store it stands before lang.
    EXPECT_EQ(marked, (std::vector<std::string>{"main", "meta", "lang", "firebase", "runapp", "first_frame", "store"}));
}

TEST(AppMain, LanguageFallsBackToTheStartValueWhenTheSystemOneFails) {
    World w;
    w.lang.failDevice = true;
    ASSERT_TRUE(w.run({})->done);
    // With no saved code and no device language, setLang is not called at all, which leaves the
    // language as it was. The step is still marked, so the trace shows that start-up got past it.
    EXPECT_FALSE(w.lang.set);
    EXPECT_TRUE(w.trace.at("lang"));
}

TEST(BootTrace, MarksCountFromTheGivenOriginAndTheFirstMarkOfAStepWins) {
    qx::sim::VirtualClock clock;
    clock.advance(500);
    qx::BootTrace trace(clock);
    // Times are the clock minus this origin: 500 - 200 gives 300 for main, and 40 ms later 340 for
    // first_frame. The second mark of main would also give 340 and is dropped.
    trace.countFrom(200);  // the process started 300 ms before the trace was made
    trace.mark("main");
    clock.advance(40);
    trace.mark("first_frame");
    trace.mark("main");
    EXPECT_EQ(*trace.at("main"), 300);
    EXPECT_EQ(*trace.at("first_frame"), 340);
    EXPECT_EQ(trace.marks().size(), 2u);
}

TEST(LaunchFlags, ExactWholeArgumentsAnywhere) {
    // Each of these comes close but fails an exact comparison: wrong case, an added value and a
    // leading letter.
    auto f = qx::parseLaunchFlags({"--AUTOSTART", "--autostart=1", "x--remove-autostart"});
    EXPECT_FALSE(f.autostart);
    EXPECT_FALSE(f.removeAutostart);
    f = qx::parseLaunchFlags({"a", "--remove-autostart", "--autostart"});
    EXPECT_TRUE(f.autostart);
    EXPECT_TRUE(f.removeAutostart);
}

TEST(CrashRule, NetworkPluginAndCastNoiseIsNonFatal) {
    // The second part says whether the text is non-fatal. The last row names no exception type and
    // passes only because it contains the flag image host.
    const std::vector<std::pair<std::string, bool>> rows = {
        {"SocketException: Failed host lookup: 'api'", true},
        {"HandshakeException: Handshake error in client", true},
        {"MissingPluginException(No implementation found)", true},
        {"type 'int' cannot be cast to 'String'", true},
        {"TimeoutException after 0:00:05", true},
        {"Bad state: No element", false},
        {"RangeError (index): Invalid value", false},
        {"https://flags.example/w640/vn.png failed", true},
    };
    for (const auto& [text, nonFatal] : rows) EXPECT_EQ(qx::isNonFatalUiError(text, "flags.example"), nonFatal) << text;
    EXPECT_FALSE(qx::isNonFatalUiError("anything", ""));
    // The host is cut out of the scheme, port and path, and a bare host comes back unchanged, so
    // either form can be given as the setting.
    EXPECT_EQ(qx::hostOfUrl("https://flags.example:8443/w640"), "flags.example");
    EXPECT_EQ(qx::hostOfUrl("flags.example"), "flags.example");
}

TEST(StandIns, FirebaseReportsUnavailable) {
    qx::UnavailableFirebaseCore core;
    auto r = observe(core.initializeApp());
    ASSERT_TRUE(r->done);
    // Looks for one word instead of the whole message, so the rest of the wording may change.
    EXPECT_NE(r->error.find("unavailable"), std::string::npos);
    qx::UnavailableCrashlytics crash;
    // The throw comes straight from the call because recordError returns no task, unlike
    // initializeApp, whose failure is read from the observed outcome.
    EXPECT_THROW(crash.recordError("x", "", true), qx::MissingPluginException);
}
