#pragma once
// The state of the in-app browser page, without widgets: the tabs and their web
// views, the opening and leaving with the wipe of the browsing data, the window
// size rule, popups, the VPN banner action, content blocking, the page
// handlers, downloads, the long-press menu, the video hand-off and the address
// rule. The widget (BrowserScreen) paints it and forwards input; the state talks
// back to it through BrowserSurface.
#include "base/async/Clock.h"
#include "base/async/Task.h"
#include "app/core/browser/AppLink.h"
#include "app/core/browser/BrowserTab.h"
#include "app/core/browser/DownloadGate.h"
#include "app/core/browser/HitMenu.h"
#include "app/core/browser/PopupLimiter.h"
#include "app/core/download/DownloadManager.h"
#include "app/core/download/VideoDownloader.h"
#include "platform/ports/Clipboard.h"
#include "platform/ports/Geometry.h"
#include "platform/ports/WebView.h"
#include "platform/ports/WindowManager.h"

#include <QByteArray>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qx::browser {

// What the state asks of its widget.
class BrowserSurface {
public:
    virtual ~BrowserSurface() = default;
    virtual void redraw() = 0;
    // The address text changed from the state (the field shows it).
    virtual void addressChanged() = 0;
    virtual void focusAddress(bool selectAll) = 0;
    virtual void unfocusAddress() = 0;
    // A floating message at the bottom of the page.
    virtual void snack(const std::string& text, std::int64_t ms, const std::string& actionLabel = {},
                       std::function<void()> action = {}) = 0;
    virtual void downloadToast(const std::string& title, const std::string& subtitle, const std::string& actionLabel,
                               std::function<void()> action) = 0;
    // The modal sheet; onClosed runs when it closes in whatever way.
    virtual void showHitMenu(const HitMenu& menu, std::function<void()> onClosed) = 0;
    // Takes the page off the navigator.
    virtual void removePage() = 0;
    // A closed tab's view stays until its storage is cleared: no longer shown.
    virtual void releaseView(WebViewController& view) = 0;
    // After the next frame is painted.
    virtual void afterNextFrame(std::function<void()> fn) = 0;
};

struct BrowserDeps {
    Clock* clock = nullptr;            // default: Clock::instance()
    WebView* webView = nullptr;        // none: tabs without a view
    WindowManager* window = nullptr;   // none: the window is left as it is
    Clipboard* clipboard = nullptr;
    DownloadManager* downloads = nullptr;  // default: DownloadManager::instance()
    VideoDownloader* videos = nullptr;     // default: VideoDownloader::instance()
    // The application state at each use (null: the page works without one).
    std::function<std::shared_ptr<AppLink>()> app;
    std::string tempFolder;   // default: the platform's temporary folder
    std::string builtInHome;  // default: the deployment's browser home
    // Diagnostic lines; default: the entry's diagnostic log (marker tested once).
    std::function<void(const std::string&)> diag;
    // A plain HTTP GET: the body of a 200 answer, else nullopt. Default: none.
    std::function<Task<std::optional<QByteArray>>(std::string url)> httpGet;
    // The hand-off's call; default: VideoDownloader::download of videos.
    std::function<Task<void>(std::string cookieHeader, std::string cookieFile, std::string pageUrl, std::string referer,
                             std::string title, std::string userAgent, std::vector<std::string> mediaUrls,
                             PageFetch wvB64, PageFetch wvText)>
        videoDownload;
    // Asked before a download that a page did not get to start by itself (the
    // name it would be saved under, the page's host); none: it does not start.
    std::function<Task<bool>(std::string name, std::string host)> confirmDownload;
    // Screen views and connect taps; default: Analytics.
    std::function<void(const std::string&)> logScreen;
    std::function<void(const std::string&)> logConnectTap;
    // Told the full window's title bar while the page is open, so the desktop shell
    // puts the same one back after the flyout; none: nobody is told.
    std::function<void(TitleBarStyle)> fullTitleBar;
};

// The window size and position the browser was last left at (this run only).
struct BrowserWindowMemory {
    std::optional<Size> lastBrowserSize;
    std::optional<Point> lastBrowserPos;
    static BrowserWindowMemory& instance();
};

// The user agent of a page as the video hand-off passes it on: the script's JSON answer when it
// is text, trimmed, free of control characters and at most 1024 characters; else empty.
std::string usableUserAgent(const std::string& scriptResult);

class BrowserScreenState {
public:
    using Life = std::shared_ptr<bool>;
    static constexpr int kMaxTabs = TabList::kMaxTabs;
    static constexpr Size kBrowserSize{1180, 760};
    static constexpr std::int64_t kSnackMs = 2'000;
    static constexpr std::int64_t kHandOffSnackMs = 3'000;
    static constexpr std::int64_t kClearWaitMs = 220;
    static constexpr std::int64_t kRetireMs = 1'000;
    static constexpr const char* kFallbackUserAgent =
        "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 "
        "Safari/537.36 Edg/120.0.0.0";

    BrowserScreenState(BrowserDeps deps, BrowserSurface& surface);
    ~BrowserScreenState();  // the page's disposal
    BrowserScreenState(const BrowserScreenState&) = delete;
    BrowserScreenState& operator=(const BrowserScreenState&) = delete;

    // ---- read by the widget ----
    const TabList& tabs() const { return tabs_; }
    Tab* selected() const { return tabs_.selected(); }
    bool booted() const { return booted_; }
    bool exiting() const { return exiting_; }
    bool downloadsOpen() const { return downloadsOpen_; }
    bool depsDone() const { return depsDone_; }
    const std::string& addr() const { return addr_; }
    const std::vector<std::string>& blockList() const { return blockList_; }
    const std::vector<UserScript>& userScripts() const { return userScripts_; }
    std::optional<Size> savedSize() const { return savedSize_; }
    std::optional<Point> savedPos() const { return savedPos_; }
    std::shared_ptr<AppLink> app() const { return deps_.app ? deps_.app() : nullptr; }
    bool vpnBannerShown() const;
    bool adBlockActive() const;  // the new-tab page's ad-block line
    std::string homeUrl() const;
    DownloadManager& downloads() const { return *deps_.downloads; }
    VideoDownloader& videos() const { return *deps_.videos; }

    // ---- opening, tabs, leaving ----
    // Starts the opening (wipe, first tab, title bar, window size). Once.
    void open();
    // The one-time set-up at the first dependency change (block list, scripts).
    void dependenciesChanged();
    void _newTab(std::optional<std::string> url = std::nullopt, std::optional<int> windowId = std::nullopt);
    void _closeTab(int id);
    void _selectTab(int index);
    void _reorderTab(int from, int to);
    void _syncAddr();
    // The address field's text as the person edits it.
    void setAddr(std::string text) { addr_ = std::move(text); }
    void _go(const std::string& text);
    void _goHome();
    void goBack();
    void goForward();
    void reload();
    Task<void> _exit();
    // The close button: _exit, not awaited.
    void requestExit();
    // A back request; true when the page is to be removed.
    Task<bool> _onBack();
    bool _allowPopup();
    void _toggleMaximize();
    void minimize();
    void startDragging();
    // Whether the window was maximized at the last look (the title bar's maximize or
    // restore mark); refreshWindowState looks again and redraws on a change.
    bool windowMaximized() const { return windowMaximized_; }
    void refreshWindowState();

    // ---- web views ----
    // The tab's web view, made on first use (null without a component).
    WebViewController* _buildTab(Tab& tab);
    Task<void> _applyWinAdblock(WebViewController* controller);
    void _viewSource();
    void _hitMenu(std::optional<std::string> link, std::optional<std::string> image);
    void openInNewTab(std::string url) { _newTab(std::move(url)); }
    void copyLink(std::string link);
    void downloadImage(std::string url);
    Task<void> _copyImage(std::string url);
    Task<std::optional<QByteArray>> _imageBytes(std::string url);

    // ---- downloads and the hand-off ----
    void _openDownloads();
    void closeDownloads();
    Task<std::optional<std::string>> _openDownload(DownloadManager::ItemPtr item);
    Task<void> _downloadCurrentVideo();

    // ---- VPN banner ----
    Task<void> _quickConnectVpn();

    void _snack(const std::string& text) { surface_.snack(text, kSnackMs); }
    void _diag(const std::string& message) const;
    static std::vector<std::string> _baseScripts();

private:
    struct Retiring;
    Life life() const { return life_; }
    Task<void> _bootClean();
    Task<void> _wipe();
    Task<void> _setWinTitleBar(bool hidden);
    Task<void> _enlargeWindowForBrowser();
    Task<void> _restoreWindowSize();
    Task<void> _clearLiveTabs();
    void retireView(std::unique_ptr<WebViewController> view);
    static Task<void> retireAfterClearing(std::shared_ptr<Retiring> r, Clock* clock);
    WebViewSettings _settings() const;
    WebViewEvents eventsFor(std::shared_ptr<Tab> tab);
    void onCreated(const std::shared_ptr<Tab>& tab, WebViewController& c);
    void onLoadStart(const std::shared_ptr<Tab>& tab, std::optional<std::string> url);
    Task<void> onLoadStop(std::shared_ptr<Tab> tab, std::optional<std::string> url);
    Task<void> _grabFavicon(std::shared_ptr<Tab> tab);
    Task<bool> onCreateWindow(CreateWindowRequest request);
    void onConsole(const std::shared_ptr<Tab>& tab, const ConsoleMessage& m);
    void onQxvideo(const std::shared_ptr<Tab>& tab, const std::string& argsJson);
    void onQxdl(const std::string& argsJson);
    void onDownloadStart(int tabId, const std::string& pageUrl, DownloadStartRequest request);
    // Starts it with the download toast showing the name it is saved under.
    void startDownload(const std::string& url, std::optional<std::string> suggested, std::int64_t length,
                       const std::string& pageUrl);
    static constexpr int kPersonAsked = -1;  // the tab id of a download the person started
    static Task<void> askThenStart(BrowserScreenState* self, Life life, int tabId, std::string url,
                                   std::optional<std::string> suggested, std::int64_t length, std::string pageUrl,
                                   std::string name);
    void onLongPress(const HitTestResult& hit);
    void addMedia(const std::shared_ptr<Tab>& tab, const std::string& url);
    void setTabUrl(Tab& tab, const std::optional<std::string>& url);
    void navigateSelected(const std::string& url);
    void startClearing(WebViewController* c);
    bool isSelected(const Tab& tab) const { return tabs_.selected() == &tab; }
    static Task<bool> _safeCanBack(WebViewController* c);
    static Task<bool> _safeCanFwd(WebViewController* c);
    static void _safe(Task<void> action);
    static Task<void> handOff(BrowserScreenState* self, Life life, std::shared_ptr<Tab> tab);
    static Task<std::optional<std::string>> pageFetch(std::weak_ptr<Tab> tab, std::string body, std::string args);

    BrowserDeps deps_;
    BrowserSurface& surface_;
    Clock& clock_;
    Task<void> toggleThenLook();
    Task<void> lookAtWindow();
    Life life_ = std::make_shared<bool>(true);
    std::uint64_t windowWatch_ = 0;  // the window's state changes, while open
    bool windowMaximized_ = false;
    std::shared_ptr<WebViewSession> session_;
    TabList tabs_;
    PopupLimiter popups_;
    DownloadGate downloadGate_;
    std::string addr_;
    bool downloadsOpen_ = false;
    bool booted_ = false;
    bool depsDone_ = false;
    bool opened_ = false;
    bool exiting_ = false;
    std::vector<std::string> blockList_;
    std::vector<UserScript> userScripts_;
    std::optional<Size> savedSize_;
    std::optional<Point> savedPos_;
};

}  // namespace qx::browser
