// The picks of the video downloader: which of the media URLs a page loaded is
// the main MP4, the segment URL and the main manifest, and whether the segment
// URL carries an access token. Pure functions of the URL texts.
#include "app/core/download/FileNames.h"
#include "app/core/download/VideoDownloader.h"

#include <QRegularExpression>
#include <QUrl>

namespace qx {

namespace {

using filenames::lowerPathOf;

bool endsWithAny(const std::string& s, std::initializer_list<const char*> tails) {
    for (const char* t : tails) {
        const std::string tail(t);
        if (s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0) return true;
    }
    return false;
}

bool containsAny(const std::string& s, std::initializer_list<const char*> parts) {
    for (const char* p : parts)
        if (s.find(p) != std::string::npos) return true;
    return false;
}

// The host of a URL in lower case; nullopt when it does not parse.
std::optional<std::string> hostOf(const std::string& url) {
    const QUrl u(QString::fromStdString(url), QUrl::StrictMode);
    if (!u.isValid()) return std::nullopt;
    return u.host().toLower().toStdString();
}

bool hostContains(const std::string& url, const std::string& part) {
    const auto h = hostOf(url);
    return h && h->find(part) != std::string::npos;
}

bool matches(const char* pattern, const std::string& text) {
    const QRegularExpression re(QString::fromLatin1(pattern));
    return re.match(QString::fromStdString(text)).hasMatch();
}

}  // namespace

bool VideoDownloader::_isAdVideoHost(const std::string& url) {
    // Media hosts of advertising and live-camera networks: their streams are never the page's video.
    static const char* const kFragments[] = {"doubleclick",  "googlesyndication", "adnxs",     "exoclick",
                                             "trafficjunky", "juicyads",          "chaturbate", "stripchat",
                                             "bongacams",    "livejasmin",        "camsoda"};
    const auto h = hostOf(url);
    if (!h) return false;
    for (const char* f : kFragments)
        if (h->find(f) != std::string::npos) return true;
    return false;
}

bool VideoDownloader::_isHlsUrl(const std::string& url) {
    const std::string p = lowerPathOf(url);
    if (endsWithAny(p, {".js", ".json", ".css", ".html", ".webmanifest"})) return false;
    return containsAny(p, {".m3u8", ".mpd", "manifest", "playlist", "/hls/"});
}

bool VideoDownloader::_isMasterName(const std::string& url) {
    return endsWithAny(lowerPathOf(url), {"/playlist.m3u8", "/master.m3u8", "/index.m3u8", "/video.m3u8"});
}

bool VideoDownloader::isImg(const std::string& url) {
    return endsWithAny(lowerPathOf(url), {".jpg", ".jpeg", ".png", ".webp", ".gif"});
}

std::string VideoDownloader::siteOf(const std::string& url) {
    auto h = hostOf(url);
    if (!h) return "";
    if (const auto w = h->find("www."); w != std::string::npos) h->erase(w, 4);
    return *h;
}

std::string VideoDownloader::_pickMainMp4(const std::vector<std::string>& urls, const std::string& pageUrl) {
    std::vector<std::string> c;
    for (const auto& u : urls)
        if (u.find(".mp4") != std::string::npos && u.find(".m3u8") == std::string::npos &&
            u.find(".m4s") == std::string::npos && !isImg(u) && !_isAdVideoHost(u))
            c.push_back(u);
    if (c.empty()) return "";
    const std::string site = siteOf(pageUrl);
    if (!site.empty()) {
        for (const auto& u : c)
            if (hostContains(u, site)) return u;
    }
    for (const auto& u : c)
        if (containsAny(u, {"get_file", "/videos/", "/media/"})) return u;
    return c.front();
}

std::string VideoDownloader::pickSegment(const std::vector<std::string>& urls) {
    for (const auto& u : urls)
        if (u.find(".m4s") != std::string::npos || matches(R"(file\d+-\d+)", u)) return u;
    return "";
}

std::string VideoDownloader::_pickMainM3u8(const std::vector<std::string>& urls, const std::string& pageUrl,
                                           const std::string& segUrl) {
    std::vector<std::string> c;
    for (const auto& u : urls)
        if (_isHlsUrl(u) && !_isAdVideoHost(u)) c.push_back(u);
    if (c.empty()) return "";
    const std::string site = siteOf(pageUrl);
    if (!site.empty()) {
        for (const auto& u : c)
            if (hostContains(u, site)) return u;
    }
    const auto segHost = segUrl.empty() ? std::nullopt : hostOf(segUrl);
    if (segHost && !segHost->empty()) {
        for (const auto& u : c)
            if (hostOf(u) == segHost) return u;
        return "";
    }
    for (const auto& u : c)
        if (_isMasterName(u)) return u;
    for (const auto& u : c)
        if (u.find("pkey=") != std::string::npos || matches(R"(_\d+p)", u)) return u;
    return c.front();
}

bool VideoDownloader::isTokened(const std::string& segUrl) {
    return !segUrl.empty() && segUrl.find('?') != std::string::npos &&
           matches(R"((access_token|[?&](token|jwt|sign|signature|hash|key|md5|expires)=))", segUrl);
}

std::string VideoDownloader::segmentQuery(const std::string& segUrl) {
    if (!isTokened(segUrl)) return "";
    return segUrl.substr(segUrl.find('?'));
}

std::string VideoDownloader::_safe(const std::string& title, std::int64_t nowMs) {
    std::string s = filenames::clean(title, kTitleLimit, false);
    if (s.empty()) s = "video_" + std::to_string(nowMs);
    return s;
}

}  // namespace qx
