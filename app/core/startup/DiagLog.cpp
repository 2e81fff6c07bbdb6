#include "app/core/startup/DiagLog.h"

#include "base/log/LogText.h"
#include "platform/ports/DiagFile.h"

#include <cstdio>

namespace qx {

std::function<void(const std::string&)> diagLogHook;

void diagOrHook(const std::function<void(const std::string&)>& diag, const std::string& line) noexcept {
    try {
        if (diag)
            diag(line);
        else if (diagLogHook)
            diagLogHook(line);
    } catch (...) {
    }
}

DiagLog::DiagLog(std::string markerPath, std::string logPath, NowMs now)
    : marker_(std::move(markerPath)), log_(std::move(logPath)), now_(std::move(now)) {}

std::string DiagLog::defaultMarkerPath() { return diagfile::defaultPath("qx_diag_on.txt"); }

std::string DiagLog::defaultLogPath() { return diagfile::defaultPath("quorvex_diag.log"); }

std::string DiagLog::isoLocal(std::int64_t epochMs) {
    std::int64_t secs = epochMs / 1000;
    std::int64_t ms = epochMs % 1000;
    if (ms < 0) {
        ms += 1000;
        secs -= 1;
    }
    const std::time_t t = static_cast<std::time_t>(secs);
    const std::tm tm = diagfile::localTime(t);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
    return buf;
}

void DiagLog::line(const std::string& step) { message("MAIN:" + step); }

void DiagLog::message(const std::string& text) {
    try {
        if (state_ == State::untested) state_ = diagfile::exists(marker_) ? State::on : State::off;
        if (state_ != State::on) return;
        // Outside text (a page's error, a tool's line) never makes a line of its own.
        append(isoLocal(now_()) + " " + escapeControls(text) + "\n");
    } catch (...) {
        // Diagnostics never stop the caller.
    }
}

void DiagLog::append(const std::string& text) { diagfile::appendPlain(log_, text); }

}  // namespace qx
