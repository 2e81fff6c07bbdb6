#pragma once
// Inside the video downloader: the fetches of its tools under way, the checksum
// kept beside each tool from its fetch, and hashing a file.
#include "base/async/Combinators.h"
#include "app/core/download/VideoDownloader.h"

#include <optional>
#include <string>

namespace qx {

// Lower-case hex SHA-256 of a file; empty when it cannot be read.
std::string sha256OfFile(const std::string& path);
// The same on a worker thread, answered on the UI thread's loop (a tool is large).
Task<std::string> sha256OffLoop(std::string path);

// The checksum kept from a tool's fetch, in "<tool>.sha256" beside it.
std::optional<std::string> keptChecksum(const std::string& toolPath);
bool keepChecksum(const std::string& toolPath, const std::string& sha256);  // written atomically

struct VideoDownloader::ToolState {
    // A fetch under way, so that a second task waits for it instead of fetching too.
    SharedResult<std::optional<std::string>> ytDlpFetch;
    SharedResult<std::optional<std::string>> ffmpegFetch;
};

}  // namespace qx
