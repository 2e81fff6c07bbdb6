#pragma once
// The web view component as the in-app browser uses it: a browsing session (one
// private profile per opening of the browser, wiped and dropped when it ends),
// the views made in it with their settings, user scripts and event handlers,
// and the per-view calls (navigation, script evaluation, DevTools-style calls,
// JavaScript handlers, the content-blocking list and the media it saw).
//
// Implementation: Qt WebEngine on both platforms (platform/qt/webengine, loaded on
// first use; WebViewMapping.md there says how WebView2's features map onto it).
#include "base/async/Task.h"
#include "platform/ports/PluginRegistrar.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace qx {

// The page-world object through which a main frame's scripts reach the handlers:
// window.qxBridge.callHandler(name, ...args). Absent in child frames.
inline constexpr const char* kJsBridgeObject = "qxBridge";

struct WebViewSettings {
    bool incognito = false;               // no profile data kept
    bool useOnDownloadStart = false;      // downloads come to onDownloadStart instead of being saved
    bool supportMultipleWindows = false;  // new-window requests come to onCreateWindow
    bool javaScriptCanOpenWindowsAutomatically = false;  // ... also those without a user gesture
};

struct UserScript {
    std::string source;
    bool atDocumentStart = true;   // else at document end
    bool mainFrameOnly = false;    // else every frame
    std::vector<std::string> allowedOriginRules{"*"};
    bool pageWorld = true;         // the world the page's own scripts run in
};

struct CreateWindowRequest {
    int windowId = 0;
    std::string url;
    std::optional<bool> userGesture;  // absent: the component did not say
};

struct DownloadStartRequest {
    std::string url;
    std::optional<std::string> suggestedFilename;
    std::int64_t contentLength = 0;  // 0: unknown
};

struct PermissionRequest {
    std::string origin;
    std::vector<std::string> resources;
};
enum class PermissionAnswer { deny, grant };

// What a long press (a context-menu request on the desktop) hit.
struct HitTestResult {
    enum class Kind { other, image, link, imageLink };
    Kind kind = Kind::other;
    std::string url;  // the image's for image, the link's for link and imageLink
};

struct ConsoleMessage {
    std::string message;
    int level = 0;  // 0 log/info, 1 warning, 2 error
};

class WebViewController;

// Every handler may be empty. They run on the UI event loop, and may run after
// the view is gone only if the implementation says so (it does not).
struct WebViewEvents {
    std::function<void(WebViewController&)> onCreated;
    std::function<void(std::optional<std::string> url)> onLoadStart;
    std::function<void(std::optional<std::string> url)> onLoadStop;
    std::function<void(int percent)> onProgressChanged;
    std::function<void(std::optional<std::string> title)> onTitleChanged;
    std::function<void(std::optional<std::string> url)> onUpdateVisitedHistory;
    std::function<void(const ConsoleMessage&)> onConsoleMessage;
    // True: handled (the view made for request.windowId shows the window).
    std::function<Task<bool>(CreateWindowRequest)> onCreateWindow;
    std::function<void()> onCloseWindow;
    std::function<Task<PermissionAnswer>(PermissionRequest)> onPermissionRequest;
    std::function<void(std::string url, int code, std::string description)> onLoadError;
    std::function<void(DownloadStartRequest)> onDownloadStart;
    std::function<void(bool didCrash)> onRenderProcessGone;
    std::function<void(HitTestResult)> onLongPressHitTestResult;
};

struct WebViewSpec {
    WebViewSettings settings;
    std::vector<UserScript> userScripts;
    std::optional<std::string> initialUrl;
    std::optional<int> windowId;  // attach to the window of a handled create-window request
    WebViewEvents events;
};

// One view. Its calls fail (throw) once the view is gone.
class WebViewController {
public:
    virtual ~WebViewController() = default;

    // The view's widget, owned by the controller (null for a view without one).
    virtual QWidget* widget() = 0;

    virtual Task<void> loadUrl(std::string url) = 0;
    virtual Task<void> goBack() = 0;
    virtual Task<void> goForward() = 0;
    virtual Task<void> reload() = 0;
    virtual Task<bool> canGoBack() = 0;
    virtual Task<bool> canGoForward() = 0;
    virtual Task<void> clearHistory() = 0;
    virtual Task<void> clearFocus() = 0;

    // Evaluates source in the main frame's page world; the result as JSON text
    // ("null" for undefined or what JSON cannot carry).
    virtual Task<std::string> evaluateJavascript(std::string source) = 0;
    // Runs functionBody as the body of an async function of the named arguments
    // (argsJson: a JSON object of name -> value) in the main frame's page world
    // and awaits its promise; the settled value as JSON text. A rejected promise
    // or a page that goes away meanwhile raises.
    virtual Task<std::string> callAsyncJavaScript(std::string functionBody, std::string argsJson) = 0;

    // handler gets the page's arguments as one JSON array text; the page gets nothing back.
    virtual void addJavascriptHandler(std::string name, std::function<void(std::string argsJson)> handler) = 0;
    // A DevTools protocol call: method and JSON parameters in, JSON result out.
    virtual Task<std::string> callDevToolsProtocolMethod(std::string method, std::string paramsJson) = 0;

    // The user agent the view sends (its profile's, not what a page claims).
    virtual Task<std::string> userAgent() = 0;

    // The two operations added to the component's Windows controller (its per-view
    // channel); a view without that channel sends nothing and answers an empty list.
    virtual Task<void> setAdblockUrls(std::vector<std::string> urls) = 0;
    virtual Task<std::vector<std::string>> getSniffedVideos() = 0;
};

// One browsing session: a private profile of its own. Views live in it; ending
// the session (destroying it, after its views) drops everything it kept.
class WebViewSession {
public:
    virtual ~WebViewSession() = default;
    // The view appears once its widget is placed; onCreated reports its controller.
    virtual std::unique_ptr<WebViewController> createView(WebViewSpec spec) = 0;
    virtual Task<void> clearCache() = 0;
    virtual Task<void> removeSessionCookies() = 0;
    virtual Task<void> deleteAllCookies() = 0;
};

// The web view plug-in.
class WebView : public Plugin {
public:
    virtual bool available() const = 0;
    // A new session; throws when the component cannot run.
    virtual std::unique_ptr<WebViewSession> openSession() = 0;
};

}  // namespace qx
