#pragma once
// The in-app browser page: its title bar with the tabs, the toolbar, the VPN
// banner, the load bar and the tab area with every tab's web view (the
// selected one shown, the others kept running off to the left), the new-tab
// page and the downloads page; shortcuts and the mouse's back and forward
// buttons. A thin view over BrowserScreenState.
//
// The home shell opens it with openBrowser(context) (OpenBrowser.h).
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace qx {

class HttpClient;

namespace browser {
struct BrowserDeps;
class AppLink;
class BrowserScreenState;
class BrowserTitleBar;
class BrowserToolbar;
class DownloadsPage;
class HitMenuSheet;
class LoadBar;
class NewTabPage;
class Snack;
class Spinner;
class VpnBanner;
}  // namespace browser

class BrowserScreen : public QWidget {
    Q_OBJECT
public:
    // Offsets of the hidden tabs' views: far left of the visible area.
    static constexpr int kHiddenOffset = 100000;

    // deps: what is not given comes from the platform (the plug-in registrar, the
    // application state above this widget, the process-wide downloaders).
    explicit BrowserScreen(QWidget* parent = nullptr);
    explicit BrowserScreen(browser::BrowserDeps deps, QWidget* parent = nullptr);
    ~BrowserScreen() override;

    browser::BrowserScreenState& state() const { return *state_; }
    browser::BrowserTitleBar* titleBar() const { return titleBar_; }
    browser::BrowserToolbar* toolbar() const { return toolbar_; }
    browser::VpnBanner* vpnBanner() const { return banner_; }
    browser::NewTabPage* newTabPage() const { return newTab_; }
    browser::DownloadsPage* downloadsPage() const { return downloads_; }
    browser::Snack* snackBar() const { return snack_; }
    browser::HitMenuSheet* hitMenu() const;
    QWidget* tabArea() const { return tabArea_; }
    // How the page leaves when it is not on a navigator (a test, the gallery).
    void setOnRemove(std::function<void()> fn) { onRemove_ = std::move(fn); }
    // Rebuilds everything from the state now.
    void sync();

protected:
    void showEvent(QShowEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void paintEvent(QPaintEvent*) override;

private:
    class Surface;  // what the state asks of this page
    friend class Surface;
    void focusAddress(bool selectAll);
    void layoutTabs();
    void installShortcuts();
    browser::BrowserDeps fillDeps(browser::BrowserDeps deps);
    void removePage();
    std::unique_ptr<Surface> surface_;
    std::unique_ptr<HttpClient> http_;
    std::shared_ptr<browser::AppLink> appLink_;
    std::uint64_t appListener_ = 0;
    std::uint64_t filesListener_ = 0;
    std::unique_ptr<browser::BrowserScreenState> state_;
    browser::BrowserTitleBar* titleBar_ = nullptr;
    browser::BrowserToolbar* toolbar_ = nullptr;
    browser::VpnBanner* banner_ = nullptr;
    browser::LoadBar* loadBar_ = nullptr;
    QWidget* tabArea_ = nullptr;
    browser::NewTabPage* newTab_ = nullptr;
    browser::DownloadsPage* downloads_ = nullptr;
    browser::Spinner* spinner_ = nullptr;
    browser::Snack* snack_ = nullptr;
    QPointer<browser::HitMenuSheet> sheet_;
    std::function<void()> onRemove_;
    std::vector<std::function<void()>> nextFrame_;
    bool shownOnce_ = false;
    bool syncing_ = false;
};

}  // namespace qx
