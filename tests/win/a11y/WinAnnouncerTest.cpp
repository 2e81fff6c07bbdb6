// What Narrator and NVDA are handed when a screen changes, on the Windows build:
// a connect-state change, a toast and a login error go through the UI
// Automation announcer as Qt string value changes on the element that shows
// them, which Qt's Windows backend raises as UiaRaiseNotificationEvent on that
// element's provider. The events go on into that backend here; wine's
// uiautomationcore has no UiaRaiseNotificationEvent and no listening client, so
// what is checked is the hand-over (the event and its text), and that the
// backend takes it without harm.
#include "app/core/i18n/Languages.h"
#include "app/core/i18n/Translate.h"
#include "app/core/state/AppStateNotifier.h"
#include "app/design/Accessible.h"
#include "app/design/AppLifecycle.h"
#include "app/design/QXField.h"
#include "app/design/QXToast.h"
#include "app/features/auth/LoginScreen.h"
#include "app/features/home/ConnectScreen.h"
#include "base/async/Deferred.h"
#include "platform/win/a11y/UiaAnnouncer.h"
#include "sim/clock/VirtualClock.h"

#include <windows.h>

#include <private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using namespace qx;

namespace {

// The string value changes handed to Qt's accessibility, each passed on to the platform's backend.
struct Handed {
    static inline std::vector<QString>* sink = nullptr;
    std::vector<QString> texts;
    QAccessible::UpdateHandler before;
    Handed() {
        sink = &texts;
        before = QAccessible::installUpdateHandler([](QAccessibleEvent* e) {
            if (sink && e->type() == QAccessible::ValueChanged) {
                const QVariant v = static_cast<QAccessibleValueChangeEvent*>(e)->value();
                if (v.typeId() == QMetaType::QString) sink->push_back(v.toString());
            }
            if (QPlatformAccessibility* pa = QGuiApplicationPrivate::platformIntegration()->accessibility())
                pa->notifyAccessibilityUpdate(e);
        });
    }
    ~Handed() {
        QAccessible::installUpdateHandler(before);
        sink = nullptr;
    }
    bool has(std::string_view text) const {
        const QString t = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
        for (const QString& s : texts)
            if (s == t || s.startsWith(t + QStringLiteral(", "))) return true;
        return false;
    }
};

// The object id of a UI Automation client's request for the window's tree.
constexpr LPARAM kUiaRootObjectId = -25;

Task<void> done() { co_return; }
Task<std::optional<LockdownState>> noLockdown() { co_return std::nullopt; }
Task<nlohmann::json> configOf(Deferred<nlohmann::json> d) {
    nlohmann::json c = co_await d;
    co_return c;
}
Task<void> nothing(std::string) { co_return; }
Task<void> none() { co_return; }

}  // namespace

TEST(WinAnnouncer, ConnectStateToastAndLoginErrorReachUiAutomationAsNotifications) {
    static int argc = 1;
    static char name[] = "win_announcer_test";
    static char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    setGLang("en");
    installAccessibility();
    win::UiaAnnouncer uia;
    Announcer::setInstance(&uia);
    sim::ScopedVirtualClock vclock;
    sim::VirtualClock& clock = *vclock;
    AppLifecycle::instance().reset();

    // A screen reader's first request for the tree is what turns Qt's accessibility on.
    ConnectInputs in;
    AppStateNotifier notifier{nullptr};
    ConnectBinding b;
    b.read = [&] { return in; };
    b.notifier = &notifier;
    b.toggle = [](std::function<void(const ServerModel&)>) { return done(); };
    b.refreshConnect = [] { return done(); };
    b.useOptimalAndConnect = [] { return done(); };
    b.vanDiQuaVpn = [] {};
    b.anThongBaoDiThang = [] {};
    b.lockdown = [] { return noLockdown(); };
    b.clock = &clock;
    auto screen = std::make_unique<ConnectScreen>(std::move(b), [] {});
    screen->resize(420, 860);
    screen->show();
    QApplication::processEvents();
    EXPECT_FALSE(QAccessible::isActive()) << "nothing asked yet";
    const auto hwnd = reinterpret_cast<HWND>(screen->winId());
    SendMessageW(hwnd, WM_GETOBJECT, 0, kUiaRootObjectId);
    ASSERT_TRUE(QAccessible::isActive()) << "the UI Automation request turned accessibility on";
    HMODULE uiaCore = GetModuleHandleW(L"uiautomationcore.dll");
    if (!uiaCore || !GetProcAddress(uiaCore, "UiaRaiseNotificationEvent"))
        std::cout << "note: this uiautomationcore.dll has no UiaRaiseNotificationEvent (wine): "
                     "checked up to Qt's call\n";

    Handed handed;
    // A connect-state change: the status line is read wherever the focus is.
    ServerModel s;
    s.id = "1";
    s.countryCode = "de";
    s.country = "Germany";
    s.ipAddress = "198.51.100.4";
    in.conn = VpnConn::connecting;
    emit notifier.changed();
    clock.runPending();
    EXPECT_TRUE(handed.has(tr("connecting")));
    in.conn = VpnConn::on;
    in.server = s;
    in.connectedAt = clock.nowMs() - 1000;
    emit notifier.changed();
    clock.runPending();
    EXPECT_TRUE(handed.has(tr("protected"))) << "\"Protected\" is handed to UI Automation";

    // A toast: an alert, read at once.
    showQXToast(screen.get(), QStringLiteral("Saved"), QXToastType::success);
    clock.advance(400);
    QApplication::processEvents();
    EXPECT_TRUE(handed.has("Saved"));
    screen.reset();

    // A login error.
    Deferred<nlohmann::json> config;
    LoginBinding lb;
    lb.sendOtp = [](std::string e) { return nothing(std::move(e)); };
    lb.verifyOtp = [](std::string c) { return nothing(std::move(c)); };
    lb.loginGoogle = [] { return none(); };
    lb.loginAnonymous = [] { return none(); };
    lb.appConfig = [config] { return configOf(config); };
    lb.openUrl = [](std::string) {};
    lb.webHost = "web.test";
    lb.clock = &clock;
    auto login = std::make_unique<LoginScreen>(std::move(lb));
    login->resize(420, 900);
    login->show();
    QApplication::processEvents();
    login->emailField()->setText(QStringLiteral("nobody"));
    login->primary();
    EXPECT_TRUE(handed.has(tr("invalid_email"))) << "the error is handed over as it shows";
    login.reset();
    config.reject(std::make_exception_ptr(std::runtime_error("over")));
    clock.runPending();
    Announcer::setInstance(nullptr);
    AppLifecycle::instance().reset();
}
