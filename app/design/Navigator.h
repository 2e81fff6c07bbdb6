#pragma once
// The page stack of a window: a stacked widget of pages, each with a route name.
// Pages are pushed directly or by a registered route name, popped one at a time
// (a page may refuse the back request and handle it itself), or popped back to the
// first page. A new page gets the keyboard on its first control; a page that shows
// again gets it back where it was (the row that opened the page above, scrolled
// into view). A page that goes closes the dialogs opened from it, none acting
// (a question is answered no).
// Escape and the mouse's back button are back requests.
// Observers hear every change; AnalyticsRouteObserver reports the page that
// became visible as a screen view. The application's one navigator is
// Navigator::app() (gNavKey).
#include "app/design/FocusMemory.h"

#include <QVariant>
#include <QWidget>

#include <functional>
#include <map>
#include <string>
#include <vector>

class QStackedLayout;

namespace qx {

struct RouteInfo {
    std::string name;            // may be empty (an unnamed page)
    bool fullscreenDialog = false;
};

class NavigatorObserver {
public:
    virtual ~NavigatorObserver() = default;
    // route now shows above previous (null for the first page).
    virtual void didPush(const RouteInfo& route, const RouteInfo* previous) = 0;
    // route was removed; previous shows again.
    virtual void didPop(const RouteInfo& route, const RouteInfo* previous) = 0;
};

// Screen views of named pages to Analytics::logScreen (through its observer, when enabled).
class AnalyticsRouteObserver final : public NavigatorObserver {
public:
    void didPush(const RouteInfo& route, const RouteInfo* previous) override;
    void didPop(const RouteInfo& route, const RouteInfo* previous) override;
};

class Navigator : public QWidget {
    Q_OBJECT
public:
    using PageBuilder = std::function<QWidget*()>;
    using PopCallback = std::function<void(const QVariant& result)>;
    // Returns true when the page handled the back request itself (the pop is refused).
    using BackHandler = std::function<bool()>;

    explicit Navigator(QWidget* parent = nullptr);
    ~Navigator() override;

    // The application's navigator (gNavKey); null until one is made the app's.
    static Navigator* app();
    static void setApp(Navigator* navigator);
    // The navigator that holds context (nearest ancestor), else the app's.
    static Navigator* of(const QWidget* context);

    // pushNamed(name) pushes builder's page as route (its name defaults to name).
    void registerRoute(const std::string& name, PageBuilder builder, RouteInfo route = {});
    bool hasRoute(const std::string& name) const { return routes_.count(name) != 0; }

    // Puts page on top; the navigator owns it. onPopped runs when it leaves, with the pop's result.
    void push(QWidget* page, RouteInfo route = {}, PopCallback onPopped = {});
    // Builds the registered page of name and pushes it; false for an unknown name.
    bool pushNamed(const std::string& name, PopCallback onPopped = {});
    // Replaces every page by page (the new first page).
    void setRoot(QWidget* page, RouteInfo route = {});

    // Removes the top page unconditionally (never the first one); false when there is nothing to pop.
    bool pop(const QVariant& result = {});
    // A back request: asks the top page's handler first; pops when it does not refuse. True when popped.
    bool maybePop();
    // Pops every page above the first one.
    void popToFirst();
    // Removes the page wherever it stands (a page closing itself); false when it is not here.
    bool remove(QWidget* page, const QVariant& result = {});

    bool canPop() const { return entries_.size() > 1; }
    int depth() const { return static_cast<int>(entries_.size()); }
    QWidget* top() const;
    const RouteInfo* topRoute() const;
    std::vector<std::string> routeNames() const;

    // The handler of page's back requests (empty: plain pop). Lives with the page.
    static void setBackHandler(QWidget* page, BackHandler handler);

    void addObserver(NavigatorObserver* observer);
    void removeObserver(NavigatorObserver* observer);

signals:
    void changed();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    struct Entry {
        QWidget* page;
        RouteInfo route;
        PopCallback onPopped;
        FocusMemory focus;  // where the keyboard was when a page came over this one
    };
    void popEntry(std::size_t index, const QVariant& result);

    QStackedLayout* stack_;
    std::vector<Entry> entries_;
    struct NamedRoute {
        PageBuilder build;
        RouteInfo route;
    };
    std::map<std::string, NamedRoute> routes_;
    std::vector<NavigatorObserver*> observers_;
};

}  // namespace qx
