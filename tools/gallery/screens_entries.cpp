// Gallery pictures of the road a person walks: the splash, the login screen in
// both steps, the home shell with the connect screen off, connecting and
// connected (also in Japanese, Hindi, Thai and Burmese), the weak-network bar,
// and the forced-update screen.
#include "base/async/Combinators.h"
#include "app/core/i18n/Translate.h"
#include "app/core/state/AppStateNotifier.h"
#include "app/design/Animation.h"
#include "app/design/FlagView.h"
#include "app/design/Motion.h"
#include "app/design/NetworkImage.h"
#include "app/design/QXField.h"
#include "app/features/auth/LoginScreen.h"
#include "app/features/home/ConnectScreen.h"
#include "app/features/shell/HomeShell.h"
#include "app/features/splash/SplashScreen.h"
#include "app/features/update/ForceUpdateScreen.h"
#include "app/main/WeakNetBar.h"
#include "tools/gallery/Gallery.h"

#include <QBuffer>
#include <QVBoxLayout>

namespace qx::gallery {

namespace {

// Builds each picture from the real screens, fed through bindings whose answers are fixed here, so
// no server is asked. A registration object at namespace scope hands the entries to the gallery
// before main runs. Each builder makes its screen, puts it into the host with fill, and then moves
// the virtual clock to the moment the picture should show. The home pictures share home(), which
// wraps a set of ConnectInputs in a shell, and differ mainly in those inputs and in how far the
// clock is advanced.
constexpr QSize kScreen{440, 820};

void fill(QWidget* host, QWidget* content) {
    auto* lay = new QVBoxLayout(host);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    lay->addWidget(content);
}

Task<void> done() { co_return; }
Task<nlohmann::json> config() { co_return nlohmann::json::object(); }
// The co_return is never reached, but it makes this a coroutine: the exception goes to the task's
// promise instead of leaving an ordinary call directly.
Task<void> refused() {
    throw std::runtime_error("wrong code");
    co_return;
}

LoginBinding loginBinding(bool failVerify) {
    LoginBinding b;
    b.sendOtp = [](std::string) { return done(); };
    // failVerify is captured by value because the binding is used after loginBinding has returned.
    b.verifyOtp = [failVerify](std::string) { return failVerify ? refused() : done(); };
    b.loginGoogle = [] { return done(); };
    b.loginAnonymous = [] { return done(); };
    b.appConfig = [] { return config(); };
    b.openUrl = [](std::string) {};
    b.openQr = [](QWidget*) {};
    b.webHost = "quorvex.example";
    return b;
}

// The flag pictures of the CDN, drawn here from the built-in flags.
Task<std::optional<QByteArray>> localFlag(QUrl url) {
    // The country code is the file name up to its first dot: a URL ending in /jp.png gives "jp",
    // drawn as "JP".
    const QString code = url.fileName().section(QLatin1Char('.'), 0, 0);
    const QImage img = FlagRenderer::pixmap(code.toUpper(), QSizeF(640, 480)).toImage();
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    co_return png;
}

ServerModel tokyo() {
    ServerModel s;
    s.id = "jp-1";
    s.country = "Japan";
    s.countryCode = "jp";
    s.state = "Tokyo";
    s.ipAddress = "203.0.113.24";
    return s;
}

// A connect screen over fixed values, inside the home shell.
struct FixedConnect {
    ConnectInputs in;
    AppStateNotifier notifier{nullptr};
};

// Builds a home shell whose connect tab reads the given inputs. It also replaces the fetch of the
// shared ImageCache, so flags are drawn locally; that setting stays in place after the call.
QWidget* home(ConnectInputs in, GalleryContext& ctx) {
    ImageCache::instance().setFetch(localFlag);
    // On the heap because the binding's read and notifier refer to it long after home() returns.
    // The connect screen's destroyed signal frees it.
    auto* fixed = new FixedConnect{std::move(in)};
    HomeShellDeps d;
    d.tabs[HomeShell::kConnect] = [fixed](HomeShell&) -> QWidget* {
        ConnectBinding b;
        // Returns a copy of the same inputs at each read, so nothing the screen does changes the
        // state shown.
        b.read = [fixed] { return fixed->in; };
        b.notifier = &fixed->notifier;
        b.toggle = [](std::function<void(const ServerModel&)>) { return done(); };
        auto* screen = new ConnectScreen(b, [] {});
        // destroyed is emitted from the QObject base destructor, after ConnectScreen's own
        // destructor has run, so the screen can still use the notifier while it is torn down.
        QObject::connect(screen, &QObject::destroyed, [fixed] { delete fixed; });
        return screen;
    };
    d.openBrowser = [](QWidget*) {};  // the launcher shows, as in the running program
    auto* shell = new HomeShell(std::move(d));
    ctx.clock.runPending();
    return shell;
}

ConnectInputs connectedInputs(GalleryContext& ctx) {
    ConnectInputs in;
    in.conn = VpnConn::on;
    in.server = tokyo();
    in.ip = "203.0.113.24";
    in.ipCountry = "jp";
    in.autoOptimal = false;
    // 754'000 ms before the clock's present time is 12 min 34 s of connection. The callers' later
    // advance of 2'400 ms brings it to at least 12 min 36 s.
    in.connectedAt = ctx.clock.nowMs() - 754'000;
    return in;
}

// The connected screen in a language of another script.
GalleryEntry connectedIn(const char* lang) {
    // The language code serves twice: "ja" gives the name screen_home_ja and is also the entry's
    // lang, which must be set before the builder runs. The empty braces between them mean there is
    // no step after showing.
    return {std::string("screen_home_") + lang, kScreen,
            [](QWidget* host, GalleryContext& ctx) {
                fill(host, home(connectedInputs(ctx), ctx));
                ctx.clock.advance(2'400);
            },
            {},
            lang};
}

// Leaves conn and server at their defaults; the connecting picture starts from these inputs and
// overrides what differs.
ConnectInputs offInputs() {
    ConnectInputs in;
    in.ip = "198.51.100.37";
    in.ipCountry = "vn";
    return in;
}

GalleryRegistration registration({
    {"screen_splash", kScreen,
     [](QWidget* host, GalleryContext& ctx) {
         auto* splash = new SplashScreen;
         fill(host, splash);
         ctx.clock.advance(900);  // the name faded in, the glow half way
     }},
    {"screen_login", kScreen,
     [](QWidget* host, GalleryContext& ctx) {
         fill(host, new LoginScreen(loginBinding(false)));
         ctx.clock.runPending();
     }},
    {"screen_login_code", kScreen,
     [](QWidget* host, GalleryContext& ctx) {
         // Verification is set to fail, so this picture ends on the refused code.
         auto* login = new LoginScreen(loginBinding(true));
         fill(host, login);
         // The order matters: the first primary() acts on the email, and the code is entered only
         // after it, for the second primary() to submit.
         login->emailField()->setText(QStringLiteral("ana@example.com"));
         login->primary();
         // These 18 s pass on the virtual clock, with no real waiting.
         ctx.clock.advance(18'000);
         login->codeField()->setText(QStringLiteral("4821"));
         login->primary();
         ctx.clock.runPending();
     }},
    {"screen_home_off", kScreen,
     [](QWidget* host, GalleryContext& ctx) { fill(host, home(offInputs(), ctx)); }},
    {"screen_home_connecting", kScreen,
     [](QWidget* host, GalleryContext& ctx) {
         // Keeps the address and country of the off state while a target server is already set,
         // since the connection is not up yet.
         ConnectInputs in = offInputs();
         in.conn = VpnConn::connecting;
         in.progress = 0.46;
         in.server = tokyo();
         QWidget* shell = home(in, ctx);
         fill(host, shell);
         // A fixed advance stops the picture at a chosen moment of the connecting state.
         ctx.clock.advance(600);
     }},
    {"screen_home_connected", kScreen,
     [](QWidget* host, GalleryContext& ctx) {
         fill(host, home(connectedInputs(ctx), ctx));
         ctx.clock.advance(2'400);  // the burst is over, the highlight mid-word
     }},
    connectedIn("ja"),
    connectedIn("hi"),
    connectedIn("th"),
    connectedIn("my"),
    {"screen_weak_net", {kScreen.width(), 260},
     [](QWidget* host, GalleryContext& ctx) {
         auto* col = new QWidget;
         auto* lay = new QVBoxLayout(col);
         lay->setContentsMargins(0, 0, 0, 0);
         lay->setSpacing(0);
         lay->addWidget(new WeakNetBar([] {}));
         auto* retrying = new WeakNetBar([] {});
         retrying->setRetrying(true);
         lay->addSpacing(16);
         lay->addWidget(caption(QStringLiteral("  while a retry runs")));
         lay->addWidget(retrying);
         // The stretch takes the spare height, so both bars keep their own height at the top.
         lay->addStretch(1);
         fill(host, col);
         ctx.clock.runPending();
     }},
    {"screen_force_update", kScreen,
     [](QWidget* host, GalleryContext& ctx) {
         ForceUpdateBinding b;
         b.storeUrl = [] { return std::string("https://quorvex.example/download"); };
         // The screen keeps a pointer to the entry's clock, which is valid because the host is
         // deleted before the clock goes out of scope.
         b.clock = &ctx.clock;
         fill(host, new ForceUpdateScreen(std::move(b)));
         ctx.clock.runPending();
     }},
});

}  // namespace

}  // namespace qx::gallery
