#pragma once
// Recording fakes of the web view component: a test sees every view made (its
// spec, with the event handlers it can fire) and every call, and scripts the
// answers of script evaluation, DevTools calls and the sniffed-media list.
#include "platform/ports/WebView.h"
#include "sim/fakes/Scripted.h"

#include <map>
#include <memory>

namespace qx::sim {

class FakeWebViewController final : public WebViewController, public Scripted {
public:
    explicit FakeWebViewController(WebViewSpec s, Clock& clock = Clock::instance())
        : Scripted(clock), spec(std::move(s)) {
        if (spec.initialUrl) url = *spec.initialUrl;
    }
    ~FakeWebViewController() override {
        if (alive) *alive = false;
    }

    WebViewSpec spec;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    std::string url;
    bool back = false, forward = false;
    std::map<std::string, std::function<void(std::string)>> handlers;
    std::vector<std::string> adblockUrls;
    std::vector<std::string> sniffed;
    std::string jsResult = "null";
    // Answers by the start of the evaluated source (first match wins), else jsResult.
    std::vector<std::pair<std::string, std::string>> jsAnswers;
    std::string asyncResult = "null";
    std::string devToolsResult = "{}";
    std::string agent = "FakeAgent/1.0";
    QWidget* view = nullptr;  // what widget() gives (a stand-in page for pictures)

    // Fires onCreated as the component does once the view exists.
    void create() {
        if (spec.events.onCreated) spec.events.onCreated(*this);
    }

    QWidget* widget() override { return view; }
    Task<void> loadUrl(std::string u) override {
        co_await enter("loadUrl", u);
        url = u;
    }
    Task<void> goBack() override { co_await enter("goBack"); }
    Task<void> goForward() override { co_await enter("goForward"); }
    Task<void> reload() override { co_await enter("reload"); }
    Task<bool> canGoBack() override {
        co_await enter("canGoBack");
        co_return back;
    }
    Task<bool> canGoForward() override {
        co_await enter("canGoForward");
        co_return forward;
    }
    Task<void> clearHistory() override { co_await enter("clearHistory"); }
    Task<void> clearFocus() override { co_await enter("clearFocus"); }
    Task<std::string> evaluateJavascript(std::string source) override {
        co_await enter("evaluateJavascript", source);
        for (const auto& [prefix, answer] : jsAnswers) {
            if (source.rfind(prefix, 0) == 0) {
                auto copy = answer;
                co_return copy;
            }
        }
        auto copy = jsResult;  // a plain co_return of a member moves it out (QCoro 0.8)
        co_return copy;
    }
    Task<std::string> callAsyncJavaScript(std::string body, std::string args) override {
        co_await enter("callAsyncJavaScript", args);
        (void)body;
        auto copy = asyncResult;
        co_return copy;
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
    Task<std::string> userAgent() override {
        co_await enter("userAgent");
        auto copy = agent;
        co_return copy;
    }
    Task<void> setAdblockUrls(std::vector<std::string> urls) override {
        std::string joined;
        for (const auto& u : urls) joined += (joined.empty() ? "" : ",") + u;
        co_await enter("setAdblockUrls", joined);
        adblockUrls = std::move(urls);
    }
    Task<std::vector<std::string>> getSniffedVideos() override {
        co_await enter("getSniffedVideos");
        auto copy = sniffed;
        co_return copy;
    }
};

class FakeWebViewSession final : public WebViewSession, public Scripted {
public:
    using Scripted::Scripted;
    ~FakeWebViewSession() override {
        if (alive) *alive = false;
    }
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    std::vector<FakeWebViewController*> created;  // owned by whoever took them
    bool createAtOnce = false;                    // fire onCreated inside createView
    std::function<void(FakeWebViewController&)> onCreate;  // each new view, before it is handed out

    std::unique_ptr<WebViewController> createView(WebViewSpec spec) override {
        record("createView", spec.initialUrl.value_or("") + (spec.windowId ? " window " + std::to_string(*spec.windowId) : ""));
        auto v = std::make_unique<FakeWebViewController>(std::move(spec));
        created.push_back(v.get());
        if (onCreate) onCreate(*v);
        if (createAtOnce) v->create();
        return v;
    }
    Task<void> clearCache() override { co_await enter("clearCache"); }
    Task<void> removeSessionCookies() override { co_await enter("removeSessionCookies"); }
    Task<void> deleteAllCookies() override { co_await enter("deleteAllCookies"); }
};

class FakeWebView final : public WebView, public Scripted {
public:
    using Scripted::Scripted;
    bool isAvailable = true;
    std::vector<FakeWebViewSession*> sessions;  // owned by whoever took them
    bool createAtOnce = false;
    std::function<void(FakeWebViewController&)> onCreate;

    bool available() const override { return isAvailable; }
    std::unique_ptr<WebViewSession> openSession() override {
        record("openSession");
        auto s = std::make_unique<FakeWebViewSession>();
        s->createAtOnce = createAtOnce;
        s->onCreate = onCreate;
        sessions.push_back(s.get());
        return s;
    }
};

}  // namespace qx::sim
