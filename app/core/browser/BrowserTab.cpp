/*
 * Keeps the tabs in display order with one index marking the selected tab. Adding moves the index
 * to the new tab, removing clamps it, and reordering finds the selected tab again by its id. With
 * an empty list the index points at nothing, and selected() and selectedPtr() answer null.
 */
#include "app/core/browser/BrowserTab.h"

#include <algorithm>

namespace qx::browser {

TabList::TabPtr TabList::add(std::optional<std::string> url, std::optional<int> windowId) {
    if (full()) return nullptr;
    auto tab = std::make_shared<Tab>();
    tab->id = nextTabId_++;
    tab->initialUrl = std::move(url);
    tab->windowId = windowId;
    // The clamp covers the empty list: current_ 0 and size 0 give position 0, not 1.
    const int at = std::clamp(current_ + 1, 0, size());
    tabs_.insert(tabs_.begin() + at, tab);
    current_ = at;
    return tab;
}

TabList::TabPtr TabList::remove(int id) {
    const int i = indexOf(id);
    if (i < 0) return nullptr;
    TabPtr tab = tabs_[static_cast<std::size_t>(i)];
    tabs_.erase(tabs_.begin() + i);
    if (!tabs_.empty()) current_ = std::clamp(current_, 0, size() - 1);
    return tab;
}

void TabList::select(int index) {
    if (index >= 0 && index < size()) current_ = index;
}

bool TabList::reorder(int from, int to) {
    if (from == to || from < 0 || to < 0 || from >= size() || to >= size()) return false;
    const int keepId = selected() ? selected()->id : -1;
    TabPtr moved = tabs_[static_cast<std::size_t>(from)];
    // The target counts positions after the erase: moving 0 to 2 in A, B, C gives B, C, A.
    tabs_.erase(tabs_.begin() + from);
    tabs_.insert(tabs_.begin() + to, moved);
    const int i = indexOf(keepId);
    if (i >= 0) current_ = i;
    return true;
}

// nextTabId_ runs on, so later tabs do not repeat a cleared id.
void TabList::clear() {
    tabs_.clear();
    current_ = 0;
}

int TabList::indexOf(int id) const {
    for (std::size_t i = 0; i < tabs_.size(); ++i)
        if (tabs_[i]->id == id) return static_cast<int>(i);
    return -1;
}

Tab* TabList::selected() const {
    if (current_ < 0 || current_ >= size()) return nullptr;
    return tabs_[static_cast<std::size_t>(current_)].get();
}

TabList::TabPtr TabList::selectedPtr() const {
    if (current_ < 0 || current_ >= size()) return nullptr;
    return tabs_[static_cast<std::size_t>(current_)];
}

Tab* TabList::byId(int id) const {
    const int i = indexOf(id);
    return i < 0 ? nullptr : tabs_[static_cast<std::size_t>(i)].get();
}

}  // namespace qx::browser
