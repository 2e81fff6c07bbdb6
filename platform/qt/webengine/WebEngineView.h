#pragma once
// The web view component over Qt WebEngine. It lives in its own library
// (qx_webengine.so), loaded the first time the browser opens, so the rest of
// the application never pays for the engine. One off-the-record profile per
// session; a page-level request interceptor carries the blocking lists and
// records media requests; a web channel carries the page's handler calls.
#include "base/async/Clock.h"
#include "platform/ports/WebView.h"

#include <QtGlobal>

#include <memory>

namespace qx::webengine {

class QtWebView final : public WebView {
public:
    explicit QtWebView(Clock& clock) : clock_(clock) {}
    bool available() const override { return true; }
    std::unique_ptr<WebViewSession> openSession() override;

private:
    Clock& clock_;
};

// "*" matches any run of characters; everything else is literal.
bool globMatches(const std::string& pattern, const std::string& text);

}  // namespace qx::webengine

// The library's one entry: the component, made once (never freed).
extern "C" Q_DECL_EXPORT qx::WebView* qx_webengine_create(qx::Clock* clock);
