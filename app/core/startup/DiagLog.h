#pragma once
// The diagnostic log of a run: written only when the marker file existed at the
// first line; the answer holds for the whole run. Standard C++ only; the file
// access is the platform's (DiagFile.h). The log is opened for append without
// following a link: a link (or anything but a plain file) there means no logging.
#include <cstdint>
#include <functional>
#include <string>

namespace qx {

class DiagLog {
public:
    // Milliseconds since the Unix epoch; formatted as local time.
    using NowMs = std::function<std::int64_t()>;

    DiagLog(std::string markerPath, std::string logPath, NowMs now);

    // "C:\Users\Public\qx_diag_on.txt" and "C:\Users\Public\quorvex_diag.log" on
    // Windows; elsewhere the same names in QX_DIAG_DIR (default /tmp).
    static std::string defaultMarkerPath();
    static std::string defaultLogPath();

    // Appends "<local ISO time> MAIN:<step>\n"; never fails.
    void line(const std::string& step);
    // Appends "<local ISO time> <text>\n" (the browser's lines); never fails.
    // Control characters in the text are escaped: one call, one line.
    void message(const std::string& text);

    enum class State { untested, on, off };
    State state() const { return state_; }

    // Local time as 2026-12-16T05:42:20.123 (no zone suffix).
    static std::string isoLocal(std::int64_t epochMs);

private:
    void append(const std::string& text);

    std::string marker_;
    std::string log_;
    NowMs now_;
    State state_ = State::untested;
};

// The process-wide log over the default paths and the process-wide clock.
void _bdiag(const std::string& step);

// Slot through which the video downloader writes its diagnostic lines; empty
// until the entry fills it with _bdiag.
extern std::function<void(const std::string&)> diagLogHook;

// Writes line to diag, or to diagLogHook when diag is empty; a failing writer
// stays inside.
void diagOrHook(const std::function<void(const std::string&)>& diag, const std::string& line) noexcept;

}  // namespace qx
