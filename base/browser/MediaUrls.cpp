/*
 * Sorts out which URLs are media and which may be kept. isAcceptedMediaUrl checks the form
 * strictly, looksLikeMedia only guesses from parts of the name, and mediaFromConsole strips the
 * console prefix and then applies the strict check. MediaSet::add looks at length, count and
 * duplicates alone.
 */
#include "base/browser/MediaUrls.h"

#include <QString>
#include <QUrl>

#include <algorithm>
#include <cctype>

namespace qx::browser {

bool isAcceptedMediaUrl(const std::string& url) {
    if (url.size() > kMaxUrlBytes) return false;  // before any parse of it
    // The explicit length 3 puts the NUL into the set; a plain literal would end before it.
    if (url.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) return false;
    const QUrl u(QString::fromStdString(url), QUrl::StrictMode);
    if (!u.isValid() || u.isRelative()) return false;
    const QString scheme = u.scheme().toLower();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !u.host().isEmpty();
}

std::optional<std::string> mediaFromConsole(const std::string& message) {
    const std::string prefix = kMediaConsolePrefix;
    if (message.rfind(prefix, 0) != 0) return std::nullopt;
    if (message.size() > prefix.size() + kMaxUrlBytes + 256) return std::nullopt;  // blanks allowed around
    const std::string rest = QString::fromStdString(message.substr(prefix.size())).trimmed().toStdString();
    if (rest.rfind("http", 0) != 0 || !isAcceptedMediaUrl(rest)) return std::nullopt;
    return rest;
}

bool looksLikeMedia(const std::string& url) {
    std::string l = url;
    std::transform(l.begin(), l.end(), l.begin(), [](unsigned char c) { return std::tolower(c); });
    // Exclusions come first and match anywhere, query included: "/hls/list.json" is refused
    // despite "/hls/", while "/hls/seg1.ts" passes.
    for (const char* no : {".js", ".json", ".css"})
        if (l.find(no) != std::string::npos) return false;
    for (const char* yes : {".m3u8", ".mpd", ".mp4", ".m4s", ".ts", "manifest", "playlist", "/hls/"})
        if (l.find(yes) != std::string::npos) return true;
    return false;
}

bool MediaSet::add(const std::string& url) {
    // The limits come before the insert, so a refused URL never enters seen_ and contains() agrees
    // with items().
    if (url.size() > kMaxUrlBytes || order_.size() >= kMaxUrls) return false;
    if (!seen_.insert(url).second) return false;
    order_.push_back(url);
    return true;
}

}  // namespace qx::browser
