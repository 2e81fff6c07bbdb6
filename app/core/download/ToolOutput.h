#pragma once
// What the video downloader reads from its tools' output: lines as they arrive
// (each cut at kMaxLine bytes, so a stream's endless metadata line costs
// nothing), yt-dlp's progress and destination lines, and ffmpeg's last words.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace qx::tools {

inline constexpr std::size_t kMaxLine = 64 * 1024;

// Splits output into lines as it arrives; the tail waits for its line end (and
// is handed over by finish). A "\r\n" ends a line as "\n" does; with
// carriageReturnEndsLine a lone "\r" too.
class LineSplitter {
public:
    using OnLine = std::function<void(const std::string&)>;
    explicit LineSplitter(bool carriageReturnEndsLine) : cr_(carriageReturnEndsLine) {}
    void feed(const std::string& chunk, const OnLine& onLine);
    void finish(const OnLine& onLine);

private:
    bool cr_;
    std::string line_;
};

struct YtDlpLine {
    std::optional<double> progress;          // 0..1, from "[download]  45.3%"
    std::optional<std::string> destination;  // trimmed, from a Destination or a Merging line
};
// One line of yt-dlp's standard output (not valid UTF-8: read with
// replacement characters, and then it names no destination).
YtDlpLine readYtDlpLine(const std::string& raw);

// One line of ffmpeg's standard error, trimmed; nullopt when blank.
std::optional<std::string> ffmpegLine(const std::string& raw);

}  // namespace qx::tools
