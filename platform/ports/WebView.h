#pragma once
#include "app/core/async/Task.h"
#include "platform/ports/PluginRegistrar.h"
#include "platform/ports/Signal.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qx {

struct WebPermissionRequest {
    std::string url;
    std::string kind;
};

// One embedded browser view.
class WebViewController {
public:
    virtual ~WebViewController() = default;

    virtual Task<void> loadUrl(std::string url) = 0;
    virtual Task<std::string> evaluateJavascript(std::string source) = 0;
    virtual Task<void> addUserScript(std::string source, bool atDocumentStart) = 0;
    virtual void addJavascriptHandler(std::string name, std::function<void(std::string payloadJson)> handler) = 0;
    // A DevTools protocol call: method and JSON parameters in, JSON result out.
    virtual Task<std::string> callDevToolsProtocolMethod(std::string method, std::string paramsJson) = 0;
    virtual Task<void> clearWebStorage() = 0;
    // The two operations added to the component's native controller.
    virtual Task<void> setAdblockUrls(std::vector<std::string> urls) = 0;
    virtual Task<std::vector<std::string>> getSniffedVideos() = 0;

    Signal<std::string> urlChanged;
    Signal<std::string> titleChanged;
    Signal<std::string> consoleMessage;
    Signal<std::string> downloadStarted;     // the URL
    Signal<std::string> createWindowRequested;
    Signal<WebPermissionRequest> permissionRequested;
    Signal<std::string> longPressed;
    Signal<> rendererLost;
};

// The web view plug-in: availability, private views, global clearing.
class WebView : public Plugin {
public:
    virtual bool available() const = 0;
    virtual std::unique_ptr<WebViewController> createView(bool privateMode) = 0;
    virtual Task<void> clearCacheAndCookies() = 0;
};

}  // namespace qx
