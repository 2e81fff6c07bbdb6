#pragma once
#include "platform/ports/WebView.h"
#include "sim/fakes/Scripted.h"

#include <map>

namespace qx::sim {

class FakeWebViewController final : public WebViewController, public Scripted {
public:
    using Scripted::Scripted;
    std::string url;
    std::vector<std::string> userScripts;
    std::map<std::string, std::function<void(std::string)>> handlers;
    std::vector<std::string> adblockUrls;
    std::vector<std::string> sniffed;
    std::string jsResult = "null";
    std::string devToolsResult = "{}";

    Task<void> loadUrl(std::string u) override {
        co_await enter("loadUrl", u);
        url = u;
        urlChanged.notify(u);
    }
    Task<std::string> evaluateJavascript(std::string source) override {
        co_await enter("evaluateJavascript", source);
        auto copy = jsResult;  // a plain co_return of a member moves it out (QCoro 0.8)
        co_return copy;
    }
    Task<void> addUserScript(std::string source, bool atStart) override {
        co_await enter("addUserScript", atStart ? "start" : "end");
        userScripts.push_back(std::move(source));
    }
    void addJavascriptHandler(std::string name, std::function<void(std::string)> h) override {
        record("addJavascriptHandler", name);
        handlers[name] = std::move(h);
    }
    Task<std::string> callDevToolsProtocolMethod(std::string method, std::string params) override {
        co_await enter("callDevToolsProtocolMethod", method + " " + params);
        auto copy = devToolsResult;
        co_return copy;
    }
    Task<void> clearWebStorage() override { co_await enter("clearWebStorage"); }
    Task<void> setAdblockUrls(std::vector<std::string> urls) override {
        co_await enter("setAdblockUrls", std::to_string(urls.size()));
        adblockUrls = std::move(urls);
    }
    Task<std::vector<std::string>> getSniffedVideos() override {
        co_await enter("getSniffedVideos");
        auto copy = sniffed;
        co_return copy;
    }
};

class FakeWebView final : public WebView, public Scripted {
public:
    using Scripted::Scripted;
    bool isAvailable = true;
    std::vector<FakeWebViewController*> created;  // owned by whoever took them

    bool available() const override { return isAvailable; }
    std::unique_ptr<WebViewController> createView(bool privateMode) override {
        record("createView", privateMode ? "private" : "normal");
        auto v = std::make_unique<FakeWebViewController>();
        created.push_back(v.get());
        return v;
    }
    Task<void> clearCacheAndCookies() override { co_await enter("clearCacheAndCookies"); }
};

}  // namespace qx::sim
