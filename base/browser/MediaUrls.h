#pragma once
// Media URLs a page was seen to use: the insertion-ordered set of a tab, the
// "QXVID " console road, and the one acceptance rule both roads share (only
// absolute http(s) URLs are kept: they go on to the download tools). A page
// reports what it likes, so a tab keeps at most kMaxUrls of at most
// kMaxUrlBytes each.
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace qx::browser {

inline constexpr const char* kMediaConsolePrefix = "QXVID ";
inline constexpr const char* kBlockConsolePrefix = "QXADBLK ";

inline constexpr std::size_t kMaxUrlBytes = 8192;
inline constexpr std::size_t kMaxUrls = 500;

// An absolute http or https URL with a host, at most kMaxUrlBytes, and nothing
// that could end a line.
bool isAcceptedMediaUrl(const std::string& url);

// The URL a "QXVID " console line carries (trimmed), when it is one to keep.
std::optional<std::string> mediaFromConsole(const std::string& message);

// The sniffer's filter (also used by the native recorder): not a script, JSON or
// style sheet, and named like a stream, playlist or media file.
bool looksLikeMedia(const std::string& url);

class MediaSet {
public:
    // True when url was new and is now kept: never more than kMaxUrls, never
    // one longer than kMaxUrlBytes.
    bool add(const std::string& url);
    bool contains(const std::string& url) const { return seen_.count(url) != 0; }
    bool empty() const { return order_.empty(); }
    std::size_t size() const { return order_.size(); }
    const std::vector<std::string>& items() const { return order_; }

private:
    std::vector<std::string> order_;
    std::set<std::string> seen_;
};

}  // namespace qx::browser
