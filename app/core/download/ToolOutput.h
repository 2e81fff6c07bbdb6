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
    bool streamStarts = false;               // "[download] Destination:": a stream's download begins
    std::optional<int> formats;              // from "Downloading 1 format(s): 137+140": 2 streams
};
// One line of yt-dlp's standard output (not valid UTF-8: read with
// replacement characters, and then it names no destination).
YtDlpLine readYtDlpLine(const std::string& raw);

// The progress of one yt-dlp run, which never goes back: each stream it
// downloads (video, then audio) counts its share of the whole when yt-dlp said
// how many there are, and the bar is held where it was until a later line passes it.
class YtDlpProgress {
public:
    // The run's progress after this line; nullopt when the line says nothing of it.
    std::optional<double> take(const YtDlpLine& line);

private:
    int streams_ = 1;
    int current_ = 0;  // the stream now downloading, from 0
    bool begun_ = false;
    double shown_ = 0;
};

// One line of ffmpeg's standard error, trimmed; nullopt when blank.
std::optional<std::string> ffmpegLine(const std::string& raw);
// A line with which ffmpeg says its input broke off or could not be read, even
// when it goes on to exit with 0 ("Stream ends prematurely", "Invalid data found").
bool ffmpegInputBroke(const std::string& line);

}  // namespace qx::tools
