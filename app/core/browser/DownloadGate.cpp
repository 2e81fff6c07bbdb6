#include "app/core/browser/DownloadGate.h"

#include "app/core/download/FileNames.h"

namespace qx::browser {

DownloadGate::Decision DownloadGate::decide(int tabId, const std::string& name, std::int64_t nowMs) {
    PerTab& t = tabs_[tabId];
    const bool recent = t.last && nowMs - *t.last < kQuietMs;
    t.last = nowMs;
    if (t.asking) return Decision::refuse;
    if (t.refused && nowMs - *t.refused < kQuietMs) {
        t.refused = nowMs;  // a page that keeps asking stays refused
        return Decision::refuse;
    }
    if (recent || filenames::runsOrLoads(name)) {
        while (!t.asked.empty() && nowMs - t.asked.front() >= kQuietMs) t.asked.pop_front();
        if (t.asked.size() >= kMaxQuestions) return Decision::refuse;
        t.asked.push_back(nowMs);
        t.asking = true;
        return Decision::ask;
    }
    return Decision::start;
}

void DownloadGate::answered(int tabId, bool yes, std::int64_t nowMs) {
    PerTab& t = tabs_[tabId];
    t.asking = false;
    t.last = nowMs;
    if (!yes) t.refused = nowMs;
}

}  // namespace qx::browser
