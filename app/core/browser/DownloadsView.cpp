#include "app/core/browser/DownloadsView.h"

#include "app/core/i18n/Translate.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <regex>

namespace qx::browser {

namespace {
bool endsWith(const std::string& s, const char* tail) {
    const std::string t = tail;
    return s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}
const char* kDot = "  \xC2\xB7  ";  // two spaces, a middle dot, two spaces
}  // namespace

FileMark iconFor(const std::string& name) {
    std::string n = name;
    std::transform(n.begin(), n.end(), n.begin(), [](unsigned char c) { return std::tolower(c); });
    static const std::regex image(R"(\.(png|jpe?g|gif|webp|bmp)$)");
    static const std::regex film(R"(\.(mp4|mkv|mov|avi|webm)$)");
    static const std::regex audio(R"(\.(mp3|wav|m4a|aac|flac)$)");
    static const std::regex archive(R"(\.(zip|rar|7z|tar|gz)$)");
    if (endsWith(n, ".apk")) return FileMark::androidPackage;
    if (std::regex_search(n, image)) return FileMark::image;
    if (std::regex_search(n, film)) return FileMark::film;
    if (std::regex_search(n, audio)) return FileMark::audio;
    if (std::regex_search(n, archive)) return FileMark::archive;
    if (endsWith(n, ".pdf")) return FileMark::pdf;
    return FileMark::plain;
}

std::string fileStatusLine(const DownloadItem& it) {
    switch (it.status) {
    case DlStatus::downloading: {
        std::string line = DownloadManager::fmtBytes(it.received);
        if (it.total > 0) line += " / " + DownloadManager::fmtBytes(it.total);
        std::string rate;
        if (it.total > 0 && it.speed > 64 && it.received < it.total) {
            const auto left = static_cast<std::int64_t>(std::ceil(static_cast<double>(it.total - it.received) / it.speed));
            rate = DownloadManager::fmtEta(left) + " " + std::string(tr("dl_left"));
        } else if (it.speed > 0) {
            rate = DownloadManager::fmtSpeed(it.speed);
        }
        if (!rate.empty()) line += kDot + rate;
        return line;
    }
    case DlStatus::done:
        return DownloadManager::fmtBytes(it.received) + kDot + std::string(tr("dl_done"));
    case DlStatus::canceled:
        return std::string(tr("dl_canceled"));
    case DlStatus::error:
        return std::string(tr("dl_error"));
    }
    return {};
}

VideoMark videoMarkFor(VdStatus s) {
    if (s == VdStatus::done) return VideoMark::film;
    if (s == VdStatus::error) return VideoMark::error;
    return VideoMark::inProgress;
}

bool videoShowsBar(VdStatus s) { return s == VdStatus::preparing || s == VdStatus::downloading; }

}  // namespace qx::browser
