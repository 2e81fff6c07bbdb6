#include "platform/qt/webengine/WebEngineView.h"

#include "platform/qt/webengine/BridgeObject.h"

#include "base/async/Deferred.h"
#include "base/browser/MediaUrls.h"

#include <QContextMenuEvent>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkCookie>
#include <QOpenGLContext>
#include <QPointer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QWebChannel>
#include <QWebEngineContextMenuRequest>
#include <QWebEngineCookieStore>
#include <QWebEngineDownloadRequest>
#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineRegisterProtocolHandlerRequest>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>

namespace qx::webengine {

namespace {

constexpr const char* kAsyncHandler = "__qxAsync";
constexpr std::int64_t kAsyncLimitMs = 120'000;
constexpr std::size_t kSniffedLimit = 512;
constexpr std::int64_t kCookieSettleMs = 150;

// Fire-and-forget inside this library (no error hook here): errors are dropped.
template <typename T>
Task<void> detached(Task<T> task) {
    try {
        co_await task;
    } catch (...) {
    }
}

QString jsonText(const QJsonValue& v) {
    // A top-level scalar cannot be a document: wrap in an array and cut the brackets.
    const QByteArray a = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(a.mid(1, a.size() - 2));
}

// The component's own main-frame script: window.qxBridge.callHandler queues the
// page's calls until the web channel is up, then hands them over.
QString bridgeScript() {
    QFile f(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    const QString channelJs = f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    return QStringLiteral(R"JS((function(){
if(window.%1)return;
var queue=[],target=null,tries=0;
var bridge={callHandler:function(name){var args=Array.prototype.slice.call(arguments,1);var j;try{j=JSON.stringify(args);}catch(_){j='[]';}if(j===undefined)j='[]';if(target)target.post(String(name),j);else queue.push([String(name),j]);}};
try{Object.defineProperty(window,'%1',{value:Object.freeze(bridge),configurable:false,enumerable:false,writable:false});}catch(_){return;}
var module=undefined,exports=undefined;
%2
var connect=function(){if(typeof qt==='undefined'||!qt.webChannelTransport){if(++tries<250)setTimeout(connect,20);return;}
new QWebChannel(qt.webChannelTransport,function(ch){target=ch.objects.%1;var q=queue;queue=[];for(var i=0;i<q.length;i++)target.post(q[i][0],q[i][1]);});};
connect();
})();)JS")
        .arg(QString::fromLatin1(kJsBridgeObject), channelJs);
}

bool isIdentifier(const QString& s) {
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_$][A-Za-z0-9_$]*$"));
    return re.match(s).hasMatch();
}

QString featureName(QWebEnginePage::Feature f) {
    switch (f) {
    case QWebEnginePage::Geolocation: return QStringLiteral("geolocation");
    case QWebEnginePage::MediaAudioCapture: return QStringLiteral("microphone");
    case QWebEnginePage::MediaVideoCapture: return QStringLiteral("camera");
    case QWebEnginePage::MediaAudioVideoCapture: return QStringLiteral("camera,microphone");
    case QWebEnginePage::Notifications: return QStringLiteral("notifications");
    case QWebEnginePage::MouseLock: return QStringLiteral("pointer-lock");
    case QWebEnginePage::DesktopVideoCapture: return QStringLiteral("screen");
    case QWebEnginePage::DesktopAudioVideoCapture: return QStringLiteral("screen,audio");
    }
    return QStringLiteral("other");
}

class Interceptor final : public QWebEngineUrlRequestInterceptor {
public:
    std::vector<std::string> substrings;  // setAdblockUrls
    std::vector<std::string> patterns;    // Network.setBlockedURLs
    std::vector<std::string> sniffed;

    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        const std::string url = info.requestUrl().toString(QUrl::FullyEncoded).toStdString();
        for (const auto& s : substrings) {
            if (url.find(s) != std::string::npos) {
                info.block(true);
                return;
            }
        }
        for (const auto& p : patterns) {
            if (globMatches(p, url)) {
                info.block(true);
                return;
            }
        }
        const bool media = info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMedia ||
                           browser::looksLikeMedia(url);
        if (media && sniffed.size() < kSniffedLimit && browser::isAcceptedMediaUrl(url) &&
            std::find(sniffed.begin(), sniffed.end(), url) == sniffed.end())
            sniffed.push_back(url);
    }
};

class Controller;

// A handled popup's page, made when the engine asked for it, until a view takes it.
struct PendingPopup {
    QWebEnginePage* page = nullptr;
    std::unique_ptr<Interceptor> interceptor;  // outlives the page
    // How far its first load got before a view took it (the view reports it then).
    struct Load {
        bool started = false;
        bool stopped = false;
        QUrl url;
    };
    std::shared_ptr<Load> load = std::make_shared<Load>();
    QMetaObject::Connection watch;
};

// What one session shares: the profile, its cookies as the cookie store reports
// them, its views and the pages of handled popups not yet taken by a view.
// Controllers keep it alive, so the profile goes only after its last page.
struct SessionCore {
    explicit SessionCore(Clock& c) : clock(c) {}
    ~SessionCore();
    Clock& clock;
    QWebEngineProfile* profile = nullptr;
    std::map<std::tuple<QByteArray, QString, QString>, QNetworkCookie> cookies;
    std::set<Controller*> views;
    std::map<int, PendingPopup> pendingPopups;
    int nextWindowId = 1;
};

class Page final : public QWebEnginePage {
public:
    using QWebEnginePage::QWebEnginePage;
    std::function<void(const ConsoleMessage&)> onConsole;

protected:
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int, const QString&) override {
        if (!onConsole) return;
        ConsoleMessage m;
        m.message = message.toStdString();
        m.level = level == InfoMessageLevel ? 0 : level == WarningMessageLevel ? 1 : 2;
        onConsole(m);
    }
};

class View final : public QWebEngineView {
public:
    std::function<void(HitTestResult)> onHit;

protected:
    void contextMenuEvent(QContextMenuEvent* e) override {
        e->accept();
        QWebEngineContextMenuRequest* r = lastContextMenuRequest();
        if (!r || !onHit) return;
        HitTestResult h;
        const bool image = r->mediaType() == QWebEngineContextMenuRequest::MediaTypeImage;
        const bool link = r->linkUrl().isValid() && !r->linkUrl().isEmpty();
        if (image && link) {
            h.kind = HitTestResult::Kind::imageLink;
            h.url = r->linkUrl().toString(QUrl::FullyEncoded).toStdString();
        } else if (image) {
            h.kind = HitTestResult::Kind::image;
            h.url = r->mediaUrl().toString(QUrl::FullyEncoded).toStdString();
        } else if (link) {
            h.kind = HitTestResult::Kind::link;
            h.url = r->linkUrl().toString(QUrl::FullyEncoded).toStdString();
        }
        onHit(h);
    }
};

std::optional<std::string> urlText(const QUrl& u) {
    if (u.isEmpty()) return std::nullopt;
    return u.toString(QUrl::FullyEncoded).toStdString();
}

void configure(Page* page, const WebViewSpec& spec) {
    QWebEngineSettings* s = page->settings();
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);
    s->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, false);
    s->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, false);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);

    QWebEngineScript bridge;
    bridge.setName(QStringLiteral("qx-bridge"));
    bridge.setSourceCode(bridgeScript());
    bridge.setInjectionPoint(QWebEngineScript::DocumentCreation);
    bridge.setRunsOnSubFrames(false);
    bridge.setWorldId(QWebEngineScript::MainWorld);
    page->scripts().insert(bridge);
    int n = 0;
    for (const UserScript& u : spec.userScripts) {
        if (u.allowedOriginRules != std::vector<std::string>{"*"})
            throw std::invalid_argument("only the allowed-origin rule \"*\" is supported");
        QWebEngineScript script;
        script.setName(QStringLiteral("qx-user-%1").arg(n++));
        script.setSourceCode(QString::fromStdString(u.source));
        script.setInjectionPoint(u.atDocumentStart ? QWebEngineScript::DocumentCreation : QWebEngineScript::DocumentReady);
        script.setRunsOnSubFrames(!u.mainFrameOnly);
        script.setWorldId(u.pageWorld ? QWebEngineScript::MainWorld : QWebEngineScript::ApplicationWorld);
        page->scripts().insert(script);
    }
}

class Controller final : public WebViewController {
public:
    Controller(std::shared_ptr<SessionCore> core, WebViewSpec spec);
    ~Controller() override;

    QWidget* widget() override { return view_.data(); }
    Task<void> loadUrl(std::string url) override;
    Task<void> goBack() override;
    Task<void> goForward() override;
    Task<void> reload() override;
    Task<bool> canGoBack() override;
    Task<bool> canGoForward() override;
    Task<void> clearHistory() override;
    Task<void> clearFocus() override;
    Task<std::string> evaluateJavascript(std::string source) override;
    Task<std::string> callAsyncJavaScript(std::string functionBody, std::string argsJson) override;
    void addJavascriptHandler(std::string name, std::function<void(std::string)> handler) override;
    Task<std::string> callDevToolsProtocolMethod(std::string method, std::string paramsJson) override;
    Task<std::string> userAgent() override;
    Task<void> setAdblockUrls(std::vector<std::string> urls) override;
    Task<std::vector<std::string>> getSniffedVideos() override;

    Page* page() const { return page_; }
    void downloadRequested(QWebEngineDownloadRequest* d);

private:
    void wire();
    void requireLive() const {
        if (!page_) throw std::runtime_error("the web view is gone");
    }
    void onNewWindow(QWebEngineNewWindowRequest& request);
    void onPermission(const QUrl& origin, QWebEnginePage::Feature feature);
    void onBridge(const QString& name, const QString& argsJson);
    void failPendingCalls(const char* why);
    static Task<void> answerPopup(std::shared_ptr<SessionCore> core, std::shared_ptr<bool> alive, Task<bool> answer,
                                  int windowId, std::shared_ptr<std::optional<bool>> decided);
    static Task<void> answerPermission(QPointer<Page> page, Task<PermissionAnswer> answer, QUrl origin,
                                       QWebEnginePage::Feature feature);

    std::shared_ptr<SessionCore> core_;
    WebViewSpec spec_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    QPointer<View> view_;
    Page* page_ = nullptr;
    std::unique_ptr<Interceptor> interceptor_;  // outlives the page
    BridgeObject bridge_;
    QWebChannel* channel_ = nullptr;
    std::map<std::string, std::function<void(std::string)>> handlers_;
    std::map<QString, Deferred<std::string>> pendingCalls_;
};

SessionCore::~SessionCore() {
    for (auto& [id, popup] : pendingPopups) delete popup.page;
    pendingPopups.clear();
    profile->deleteLater();  // its pages are gone: the last controller held this
}

Controller::Controller(std::shared_ptr<SessionCore> core, WebViewSpec spec) : core_(std::move(core)), spec_(std::move(spec)) {
    std::shared_ptr<PendingPopup::Load> adoptedLoad;
    if (spec_.windowId) {
        auto it = core_->pendingPopups.find(*spec_.windowId);
        if (it != core_->pendingPopups.end()) {
            page_ = static_cast<Page*>(it->second.page);
            interceptor_ = std::move(it->second.interceptor);
            QObject::disconnect(it->second.watch);
            adoptedLoad = it->second.load;
            core_->pendingPopups.erase(it);
        }
    }
    const bool adopted = page_ != nullptr;
    std::shared_ptr<PendingPopup::Load> earlyLoad = adoptedLoad;
    if (!page_) {
        interceptor_ = std::make_unique<Interceptor>();
        page_ = new Page(core_->profile);
        page_->setUrlRequestInterceptor(interceptor_.get());
        configure(page_, spec_);
    }
    view_ = new View;
    view_->setPage(page_);
    wire();
    core_->views.insert(this);
    // The component reports the view once it exists; the first load follows, so
    // the blocking that the created handler sends is in place before it.
    const auto alive = alive_;
    const bool load = !adopted && spec_.initialUrl.has_value();
    core_->clock.post([this, alive, load, earlyLoad] {
        if (!*alive) return;
        if (spec_.events.onCreated) spec_.events.onCreated(*this);
        if (*alive && load && page_) page_->load(QUrl(QString::fromStdString(*spec_.initialUrl)));
        // A popup's page started loading before this view had it: report what it missed.
        if (*alive && earlyLoad && earlyLoad->started && spec_.events.onLoadStart)
            spec_.events.onLoadStart(urlText(earlyLoad->url));
        if (*alive && earlyLoad && earlyLoad->stopped && spec_.events.onLoadStop)
            spec_.events.onLoadStop(urlText(earlyLoad->url));
    });
}

Controller::~Controller() {
    *alive_ = false;
    core_->views.erase(this);
    failPendingCalls("the web view is gone");
    delete view_.data();
    delete page_;
    page_ = nullptr;
}

void Controller::wire() {
    auto& ev = spec_.events;
    channel_ = new QWebChannel(page_);
    channel_->registerObject(QString::fromLatin1(kJsBridgeObject), &bridge_);
    page_->setWebChannel(channel_, QWebEngineScript::MainWorld);
    bridge_.onPost = [this](const QString& n, const QString& a) { onBridge(n, a); };
    page_->onConsole = [&ev](const ConsoleMessage& m) {
        if (ev.onConsoleMessage) ev.onConsoleMessage(m);
    };
    view_->onHit = [&ev](HitTestResult h) {
        if (ev.onLongPressHitTestResult) ev.onLongPressHitTestResult(std::move(h));
    };
    QObject::connect(page_, &QWebEnginePage::loadingChanged, page_, [this](const QWebEngineLoadingInfo& info) {
        auto& e = spec_.events;
        switch (info.status()) {
        case QWebEngineLoadingInfo::LoadStartedStatus:
            failPendingCalls("the page navigated");
            if (e.onLoadStart) e.onLoadStart(urlText(info.url()));
            break;
        case QWebEngineLoadingInfo::LoadFailedStatus:
            if (e.onLoadError)
                e.onLoadError(info.url().toString().toStdString(), info.errorCode(), info.errorString().toStdString());
            [[fallthrough]];
        case QWebEngineLoadingInfo::LoadSucceededStatus:
        case QWebEngineLoadingInfo::LoadStoppedStatus:
            if (e.onLoadStop) e.onLoadStop(urlText(info.url()));
            break;
        }
    });
    QObject::connect(page_, &QWebEnginePage::loadProgress, page_, [&ev](int p) {
        if (ev.onProgressChanged) ev.onProgressChanged(p);
    });
    QObject::connect(page_, &QWebEnginePage::titleChanged, page_, [&ev](const QString& t) {
        if (ev.onTitleChanged) ev.onTitleChanged(t.isEmpty() ? std::nullopt : std::optional(t.toStdString()));
    });
    QObject::connect(page_, &QWebEnginePage::urlChanged, page_, [&ev](const QUrl& u) {
        if (ev.onUpdateVisitedHistory) ev.onUpdateVisitedHistory(urlText(u));
    });
    QObject::connect(page_, &QWebEnginePage::windowCloseRequested, page_, [&ev] {
        if (ev.onCloseWindow) ev.onCloseWindow();
    });
    QObject::connect(page_, &QWebEnginePage::renderProcessTerminated, page_,
                     [&ev](QWebEnginePage::RenderProcessTerminationStatus status, int) {
                         const bool crashed = status == QWebEnginePage::CrashedTerminationStatus ||
                                              status == QWebEnginePage::AbnormalTerminationStatus;
                         if (ev.onRenderProcessGone) ev.onRenderProcessGone(crashed);
                     });
    QObject::connect(page_, &QWebEnginePage::newWindowRequested, page_,
                     [this](QWebEngineNewWindowRequest& r) { onNewWindow(r); });
    QObject::connect(page_, &QWebEnginePage::featurePermissionRequested, page_,
                     [this](const QUrl& origin, QWebEnginePage::Feature f) { onPermission(origin, f); });
    // Nothing else a page asks for is granted.
    QObject::connect(page_, &QWebEnginePage::fullScreenRequested, page_,
                     [](QWebEngineFullScreenRequest r) { r.reject(); });
    QObject::connect(page_, &QWebEnginePage::fileSystemAccessRequested, page_,
                     [](QWebEngineFileSystemAccessRequest r) { r.reject(); });
    QObject::connect(page_, &QWebEnginePage::registerProtocolHandlerRequested, page_,
                     [](QWebEngineRegisterProtocolHandlerRequest r) { r.reject(); });
}

void Controller::onNewWindow(QWebEngineNewWindowRequest& request) {
    if (!spec_.settings.supportMultipleWindows || !spec_.events.onCreateWindow) {
        page_->load(request.requestedUrl());
        return;
    }
    // The engine wants the new window's page now; a refused request drops it again.
    const int windowId = core_->nextWindowId++;
    PendingPopup popup;
    popup.interceptor = std::make_unique<Interceptor>();
    popup.interceptor->substrings = interceptor_->substrings;  // blocked from its first request
    popup.interceptor->patterns = interceptor_->patterns;
    popup.page = new Page(core_->profile);
    popup.page->setUrlRequestInterceptor(popup.interceptor.get());
    configure(static_cast<Page*>(popup.page), spec_);
    QWebEnginePage* page = popup.page;
    std::weak_ptr<PendingPopup::Load> load = popup.load;
    popup.watch = QObject::connect(page, &QWebEnginePage::loadingChanged, page, [load](const QWebEngineLoadingInfo& info) {
        auto l = load.lock();
        if (!l) return;
        l->url = info.url();
        if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus) {
            l->started = true;
            l->stopped = false;
        } else {
            l->stopped = true;
        }
    });
    core_->pendingPopups[windowId] = std::move(popup);
    CreateWindowRequest r;
    r.windowId = windowId;
    r.url = request.requestedUrl().toString(QUrl::FullyEncoded).toStdString();
    r.userGesture = request.isUserInitiated();
    Task<bool> answer = spec_.events.onCreateWindow(std::move(r));
    auto decided = std::make_shared<std::optional<bool>>();
    detached(answerPopup(core_, alive_, std::move(answer), windowId, decided));
    // An answer given at once decides before the page is opened: a refused popup is never opened,
    // so it loads nothing (the engine drops a request that nobody opened). A later answer can only
    // close a page that is already loading.
    if (decided->has_value() && !**decided) return;
    request.openIn(page);
}

Task<void> Controller::answerPopup(std::shared_ptr<SessionCore> core, std::shared_ptr<bool>, Task<bool> answer,
                                   int windowId, std::shared_ptr<std::optional<bool>> decided) {
    bool handled = false;
    try {
        handled = co_await answer;
    } catch (...) {
        handled = false;
    }
    *decided = handled;
    if (handled) co_return;
    // Dropped from the loop, never inside the engine's new-window signal.
    std::weak_ptr<SessionCore> weak = core;
    core->clock.post([weak, windowId] {
        auto c = weak.lock();
        if (!c) return;
        auto it = c->pendingPopups.find(windowId);
        if (it == c->pendingPopups.end()) return;
        PendingPopup popup = std::move(it->second);
        c->pendingPopups.erase(it);
        delete popup.page;  // before its interceptor
    });
}

void Controller::onPermission(const QUrl& origin, QWebEnginePage::Feature feature) {
    PermissionRequest r;
    r.origin = origin.toString().toStdString();
    for (const QString& f : featureName(feature).split(QLatin1Char(','))) r.resources.push_back(f.toStdString());
    if (!spec_.events.onPermissionRequest) {
        page_->setFeaturePermission(origin, feature, QWebEnginePage::PermissionDeniedByUser);
        return;
    }
    Task<PermissionAnswer> answer = spec_.events.onPermissionRequest(std::move(r));
    detached(answerPermission(QPointer<Page>(page_), std::move(answer), origin, feature));
}

Task<void> Controller::answerPermission(QPointer<Page> page, Task<PermissionAnswer> answer, QUrl origin,
                                        QWebEnginePage::Feature feature) {
    PermissionAnswer a = PermissionAnswer::deny;
    try {
        a = co_await answer;
    } catch (...) {
        a = PermissionAnswer::deny;
    }
    if (!page) co_return;
    page->setFeaturePermission(origin, feature,
                               a == PermissionAnswer::grant ? QWebEnginePage::PermissionGrantedByUser
                                                            : QWebEnginePage::PermissionDeniedByUser);
}

void Controller::downloadRequested(QWebEngineDownloadRequest* d) {
    // The view never saves a download itself; an unaccepted request is dropped.
    if (!spec_.settings.useOnDownloadStart || !spec_.events.onDownloadStart) return;
    DownloadStartRequest r;
    r.url = d->url().toString(QUrl::FullyEncoded).toStdString();
    if (!d->suggestedFileName().isEmpty()) r.suggestedFilename = d->suggestedFileName().toStdString();
    r.contentLength = std::max<qint64>(d->totalBytes(), 0);
    const auto alive = alive_;
    auto handler = spec_.events.onDownloadStart;
    // Reported after the engine's signal returns, so the handler may do anything.
    core_->clock.post([alive, handler, r] {
        if (*alive) handler(r);
    });
}

void Controller::onBridge(const QString& name, const QString& argsJson) {
    if (name == QLatin1String(kAsyncHandler)) {
        const QJsonArray a = QJsonDocument::fromJson(argsJson.toUtf8()).array();
        if (a.size() < 3) return;
        auto it = pendingCalls_.find(a.at(0).toString());
        if (it == pendingCalls_.end()) return;
        Deferred<std::string> d = it->second;
        pendingCalls_.erase(it);
        if (a.at(1).toBool())
            d.resolve(jsonText(a.at(2)).toStdString());
        else
            d.reject(std::make_exception_ptr(std::runtime_error(a.at(2).toString().toStdString())));
        return;
    }
    auto it = handlers_.find(name.toStdString());
    if (it != handlers_.end()) it->second(argsJson.toStdString());
}

void Controller::failPendingCalls(const char* why) {
    if (pendingCalls_.empty()) return;
    auto calls = std::move(pendingCalls_);
    pendingCalls_.clear();
    // Answered from the loop, never from inside the engine's signal or this destructor.
    const std::string reason = why;
    core_->clock.post([calls, reason]() mutable {
        for (auto& [id, d] : calls) d.reject(std::make_exception_ptr(std::runtime_error(reason)));
    });
}

Task<void> Controller::loadUrl(std::string url) {
    requireLive();
    const QUrl u(QString::fromStdString(url));
    if (!u.isValid()) throw std::invalid_argument("not a URL");
    page_->load(u);
    co_return;
}

Task<void> Controller::goBack() {
    requireLive();
    page_->triggerAction(QWebEnginePage::Back);
    co_return;
}

Task<void> Controller::goForward() {
    requireLive();
    page_->triggerAction(QWebEnginePage::Forward);
    co_return;
}

Task<void> Controller::reload() {
    requireLive();
    page_->triggerAction(QWebEnginePage::Reload);
    co_return;
}

Task<bool> Controller::canGoBack() {
    requireLive();
    co_return page_->history()->canGoBack();
}

Task<bool> Controller::canGoForward() {
    requireLive();
    co_return page_->history()->canGoForward();
}

Task<void> Controller::clearHistory() {
    requireLive();
    page_->history()->clear();
    co_return;
}

Task<void> Controller::clearFocus() {
    requireLive();
    if (view_) view_->clearFocus();
    co_return;
}

Task<std::string> Controller::evaluateJavascript(std::string source) {
    requireLive();
    Deferred<std::string> d;
    // Qt answers every evaluation, with an empty value when the page goes first.
    page_->runJavaScript(QString::fromStdString(source), QWebEngineScript::MainWorld,
                         [d](const QVariant& v) mutable { d.resolve(jsonText(QJsonValue::fromVariant(v)).toStdString()); });
    std::string r = co_await d;  // nothing of this object is touched after the wait
    co_return r;
}

Task<std::string> Controller::callAsyncJavaScript(std::string functionBody, std::string argsJson) {
    requireLive();
    const QJsonObject args = QJsonDocument::fromJson(QByteArray::fromStdString(argsJson)).object();
    QStringList names, values;
    for (auto it = args.begin(); it != args.end(); ++it) {
        if (!isIdentifier(it.key())) throw std::invalid_argument("argument names must be identifiers");
        names << it.key();
        values << jsonText(it.value());
    }
    const QString id = QString::number(QRandomGenerator::system()->generate64(), 16) +
                       QString::number(QRandomGenerator::system()->generate64(), 16);
    const QString script =
        QStringLiteral(
            "(function(){var b=window.%1;var id=%2;"
            "(async function(%3){%4\n})(%5).then("
            "function(v){try{b.callHandler('%6',id,true,v===undefined?null:v);}catch(_){}},"
            "function(e){try{b.callHandler('%6',id,false,String(e));}catch(_){}});})();")
            .arg(QString::fromLatin1(kJsBridgeObject), jsonText(id), names.join(QLatin1Char(',')),
                 QString::fromStdString(functionBody), values.join(QLatin1Char(',')), QString::fromLatin1(kAsyncHandler));
    Deferred<std::string> d;
    pendingCalls_[id] = d;
    // A call the page never answers (no bridge, a hung script) ends after the limit.
    const auto alive = alive_;
    core_->clock.singleShot(kAsyncLimitMs, [this, alive, id] {
        if (!*alive) return;
        auto it = pendingCalls_.find(id);
        if (it == pendingCalls_.end()) return;
        Deferred<std::string> late = it->second;
        pendingCalls_.erase(it);
        late.reject(std::make_exception_ptr(std::runtime_error("no answer from the page")));
    });
    page_->runJavaScript(script, QWebEngineScript::MainWorld);
    std::string r = co_await d;
    co_return r;
}

void Controller::addJavascriptHandler(std::string name, std::function<void(std::string)> handler) {
    if (name == kAsyncHandler) throw std::invalid_argument("reserved handler name");
    handlers_[std::move(name)] = std::move(handler);
}

Task<std::string> Controller::callDevToolsProtocolMethod(std::string method, std::string paramsJson) {
    requireLive();
    if (method == "Network.setBlockedURLs") {
        const QJsonObject p = QJsonDocument::fromJson(QByteArray::fromStdString(paramsJson)).object();
        std::vector<std::string> patterns;
        for (const QJsonValue& v : p.value(QStringLiteral("urls")).toArray()) {
            const std::string s = v.toString().toStdString();
            // A pattern of stars alone would block every request.
            if (s.find_first_not_of('*') != std::string::npos) patterns.push_back(s);
        }
        interceptor_->patterns = std::move(patterns);
        co_return std::string("{}");
    }
    if (method == "Network.getAllCookies") {
        // The store reports cookies as they change, a moment late; asking it to
        // report all of them again and waiting that moment catches a fresh one.
        core_->profile->cookieStore()->loadAllCookies();
        const auto core = core_;
        co_await delay(core->clock, kCookieSettleMs);
        QJsonArray list;
        for (const auto& [key, c] : core->cookies) {
            QJsonObject o;
            o.insert(QStringLiteral("name"), QString::fromUtf8(c.name()));
            o.insert(QStringLiteral("value"), QString::fromUtf8(c.value()));
            o.insert(QStringLiteral("domain"), c.domain());
            o.insert(QStringLiteral("path"), c.path().isEmpty() ? QStringLiteral("/") : c.path());
            o.insert(QStringLiteral("expires"),
                     c.isSessionCookie() ? -1.0 : static_cast<double>(c.expirationDate().toMSecsSinceEpoch()) / 1000.0);
            o.insert(QStringLiteral("secure"), c.isSecure());
            o.insert(QStringLiteral("httpOnly"), c.isHttpOnly());
            o.insert(QStringLiteral("session"), c.isSessionCookie());
            list.append(o);
        }
        co_return QJsonDocument(QJsonObject{{QStringLiteral("cookies"), list}}).toJson(QJsonDocument::Compact).toStdString();
    }
    throw std::runtime_error("unsupported DevTools method: " + method);
}

Task<std::string> Controller::userAgent() {
    requireLive();
    co_return page_->profile()->httpUserAgent().toStdString();
}

Task<void> Controller::setAdblockUrls(std::vector<std::string> urls) {
    requireLive();
    std::vector<std::string> kept;
    for (auto& u : urls)
        if (!u.empty()) kept.push_back(std::move(u));
    interceptor_->substrings = std::move(kept);
    co_return;
}

Task<std::vector<std::string>> Controller::getSniffedVideos() {
    requireLive();
    auto copy = interceptor_->sniffed;
    co_return copy;
}

class Session final : public WebViewSession {
public:
    explicit Session(Clock& clock) : core_(std::make_shared<SessionCore>(clock)) {
        // No storage name: off the record, nothing written to disk.
        core_->profile = new QWebEngineProfile;
        core_->profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        core_->profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        QWebEngineCookieStore* store = core_->profile->cookieStore();
        std::weak_ptr<SessionCore> weak = core_;
        QObject::connect(store, &QWebEngineCookieStore::cookieAdded, core_->profile, [weak](const QNetworkCookie& c) {
            if (auto core = weak.lock()) core->cookies[{c.name(), c.domain(), c.path()}] = c;
        });
        QObject::connect(store, &QWebEngineCookieStore::cookieRemoved, core_->profile, [weak](const QNetworkCookie& c) {
            if (auto core = weak.lock()) core->cookies.erase({c.name(), c.domain(), c.path()});
        });
        store->loadAllCookies();  // starts the store's reports
        QObject::connect(core_->profile, &QWebEngineProfile::downloadRequested, core_->profile,
                         [weak](QWebEngineDownloadRequest* d) {
                             auto core = weak.lock();
                             if (!core) return;
                             for (Controller* c : core->views)
                                 if (c->page() == d->page()) c->downloadRequested(d);
                         });
    }

    std::unique_ptr<WebViewController> createView(WebViewSpec spec) override {
        return std::make_unique<Controller>(core_, std::move(spec));
    }
    Task<void> clearCache() override {
        // The cache is this session's own, in memory, and goes with its profile.
        // QWebEngineProfile::clearHttpCache is not called: in Qt 6.4 it stalls the
        // loads that start after it, on an off-the-record profile too.
        co_return;
    }
    Task<void> removeSessionCookies() override {
        core_->profile->cookieStore()->deleteSessionCookies();
        co_return;
    }
    Task<void> deleteAllCookies() override {
        core_->profile->cookieStore()->deleteAllCookies();
        co_return;
    }

private:
    std::shared_ptr<SessionCore> core_;
};

}  // namespace

bool globMatches(const std::string& p, const std::string& t) {
    std::size_t i = 0, j = 0, star = std::string::npos, mark = 0;
    while (j < t.size()) {
        if (i < p.size() && p[i] == '*') {
            star = i++;
            mark = j;
        } else if (i < p.size() && p[i] == t[j]) {
            ++i;
            ++j;
        } else if (star != std::string::npos) {
            i = star + 1;
            j = ++mark;
        } else {
            return false;
        }
    }
    while (i < p.size() && p[i] == '*') ++i;
    return i == p.size();
}

std::unique_ptr<WebViewSession> QtWebView::openSession() { return std::make_unique<Session>(clock_); }

}  // namespace qx::webengine

// Qt's own (exported) slot for the context every engine view shares.
Q_GUI_EXPORT QOpenGLContext* qt_gl_global_share_context();
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);

qx::WebView* qx_webengine_create(qx::Clock* clock) {
    static qx::webengine::QtWebView* component = [clock] {
        // The engine needs a global share context, which Qt makes at start only when
        // asked before the application object exists; the application never asks (it
        // would load OpenGL at every start), so it is made here, on first use.
        if (!qt_gl_global_share_context()) {
            auto* share = new QOpenGLContext;  // for the life of the process
            share->create();
            qt_gl_set_global_share_context(share);
        }
        return new qx::webengine::QtWebView(*clock);
    }();
    return component;
}

