// The video downloader's picks from any media URLs a page reported and any page
// address: every pick is one of the reported URLs (or none), and the segment
// query is the tokened segment's own.
#include "tests/fuzz/FuzzSupport.h"

#include "app/core/download/VideoDownloader.h"

#include <algorithm>

// Fields: page URL, then media URLs one a line.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qx::fuzz::ensureApp();
    const auto f = qx::fuzz::fields(qx::fuzz::asText(data, size), 2);
    std::vector<std::string> media;
    for (std::size_t at = 0; at <= f[1].size() && media.size() < 64;) {
        const auto nl = f[1].find('\n', at);
        media.push_back(f[1].substr(at, nl == std::string::npos ? std::string::npos : nl - at));
        if (nl == std::string::npos) break;
        at = nl + 1;
    }
    using qx::VideoDownloader;
    auto among = [&](const std::string& pick) {
        return pick.empty() || std::find(media.begin(), media.end(), pick) != media.end();
    };
    const std::string mp4 = VideoDownloader::_pickMainMp4(media, f[0]);
    const std::string seg = VideoDownloader::pickSegment(media);
    const std::string m3u8 = VideoDownloader::_pickMainM3u8(media, f[0], seg);
    QX_FUZZ_CHECK(among(mp4) && among(seg) && among(m3u8));
    if (!m3u8.empty()) QX_FUZZ_CHECK(VideoDownloader::_isHlsUrl(m3u8));
    const std::string q = VideoDownloader::segmentQuery(seg);
    if (!q.empty()) QX_FUZZ_CHECK(VideoDownloader::isTokened(seg) && q[0] == '?' && seg.find(q) != std::string::npos);
    (void)VideoDownloader::siteOf(f[0]);
    return 0;
}
