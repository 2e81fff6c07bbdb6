#pragma once
// One tab of the browser and the tab list of one opening: at most 15 tabs, ids
// counted from 0 and never reused, the selected index, close and reorder rules.
#include "base/browser/MediaUrls.h"
#include "platform/ports/WebView.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qx::browser {

struct Tab {
    int id = 0;
    std::optional<int> windowId;           // the popup this tab's view attaches to
    std::optional<std::string> initialUrl;  // null for a blank tab and a popup
    std::unique_ptr<WebViewController> view;  // made when the tab is first laid out
    WebViewController* controller = nullptr;  // set once the view reports it was created
    MediaSet media;                           // never emptied while the tab lives
    std::string url;
    std::string title;
    std::string favicon;
    double progress = 0;  // 0..1
    bool loading = false;
    bool canBack = false;
    bool canFwd = false;
    bool navigated = false;  // while false the new-tab page covers the view
};

class TabList {
public:
    using TabPtr = std::shared_ptr<Tab>;
    static constexpr int kMaxTabs = 15;

    // A new tab right after the selected one, which it becomes; null when full.
    TabPtr add(std::optional<std::string> url, std::optional<int> windowId);
    // Removes the tab; the selected index keeps its value, clamped to the last tab.
    // The removed tab, or null when there is no such id.
    TabPtr remove(int id);
    void select(int index);
    // Moves the tab at from to to; the same tab stays selected. False when ignored.
    bool reorder(int from, int to);
    void clear();

    const std::vector<TabPtr>& tabs() const { return tabs_; }
    int size() const { return static_cast<int>(tabs_.size()); }
    bool empty() const { return tabs_.empty(); }
    bool full() const { return size() >= kMaxTabs; }
    int current() const { return current_; }
    int nextTabId() const { return nextTabId_; }
    int indexOf(int id) const;
    Tab* selected() const;
    TabPtr selectedPtr() const;
    Tab* byId(int id) const;

private:
    std::vector<TabPtr> tabs_;
    int current_ = 0;
    int nextTabId_ = 0;
};

}  // namespace qx::browser
