#pragma once
// The web view plug-in on both platforms: Qt WebEngine, kept in its own library
// (qx_webengine.so beside app.so) and loaded only when the first browsing
// session opens, so start-up and an idle application never map the engine.
#include "base/async/Clock.h"
#include "platform/ports/WebView.h"

#include <string>

namespace qx {

class LazyWebView final : public WebView {
public:
    static constexpr const char* kLibraryName = "qx_webengine.so";

    // libraryPath: the engine library, kLibraryName in the folder of app.so.
    LazyWebView(Clock& clock, std::string libraryPath);

    bool available() const override;
    // Loads the engine on first use; throws when it cannot be loaded.
    std::unique_ptr<WebViewSession> openSession() override;
    bool loaded() const { return impl_ != nullptr; }
    const std::string& libraryPath() const { return path_; }

    // The engine never opens a remote-debugging port, whatever the environment says.
    static void dropRemoteDebugging();

private:
    WebView& load();
    Clock& clock_;
    std::string path_;
    WebView* impl_ = nullptr;
};

}  // namespace qx
