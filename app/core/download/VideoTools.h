#pragma once
// Inside the video downloader: what it remembers of its tools (the files it
// verified, fetches under way) and the checksum helper.
#include "app/core/async/Combinators.h"
#include "app/core/download/VideoDownloader.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace qx {

// Lower-case hex SHA-256 of a file; empty when it cannot be read.
std::string sha256OfFile(const std::string& path);

struct VideoDownloader::ToolState {
    struct Seen {
        std::int64_t size = 0;
        std::int64_t mtimeMs = 0;
    };
    // Files whose checksum matched, as they were then: a later use hashes again
    // only when size or time changed.
    std::map<std::string, Seen> verified;
    // A fetch under way, so that a second task waits for it instead of fetching too.
    SharedResult<std::optional<std::string>> ytDlpFetch;
    SharedResult<std::optional<std::string>> ffmpegFetch;
};

}  // namespace qx
