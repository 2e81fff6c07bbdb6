#include "app/core/startup/DiagLog.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace qx {

std::function<void(const std::string&)> diagLogHook;

namespace {
#ifdef _WIN32
std::wstring widen(const std::string& s) {
    if (s.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

bool exists(const std::string& path) {
    return GetFileAttributesW(widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}
#else
bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}
#endif

#ifndef _WIN32
std::string diagFolder() {
    const char* d = std::getenv("QX_DIAG_DIR");
    return d && *d ? std::string(d) : std::string("/tmp");
}
#endif
}  // namespace

DiagLog::DiagLog(std::string markerPath, std::string logPath, NowMs now)
    : marker_(std::move(markerPath)), log_(std::move(logPath)), now_(std::move(now)) {}

std::string DiagLog::defaultMarkerPath() {
#ifdef _WIN32
    return "C:\\Users\\Public\\qx_diag_on.txt";
#else
    return diagFolder() + "/qx_diag_on.txt";
#endif
}

std::string DiagLog::defaultLogPath() {
#ifdef _WIN32
    return "C:\\Users\\Public\\quorvex_diag.log";
#else
    return diagFolder() + "/quorvex_diag.log";
#endif
}

std::string DiagLog::isoLocal(std::int64_t epochMs) {
    std::int64_t secs = epochMs / 1000;
    std::int64_t ms = epochMs % 1000;
    if (ms < 0) {
        ms += 1000;
        secs -= 1;
    }
    const std::time_t t = static_cast<std::time_t>(secs);
    std::tm tm{};
#ifdef _WIN32
    localtime_s(&tm, &t);
#else
    localtime_r(&t, &tm);
#endif
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
    return buf;
}

void DiagLog::line(const std::string& step) { message("MAIN:" + step); }

void DiagLog::message(const std::string& text) {
    try {
        if (state_ == State::untested) state_ = exists(marker_) ? State::on : State::off;
        if (state_ != State::on) return;
        append(isoLocal(now_()) + " " + text + "\n");
    } catch (...) {
        // Diagnostics never stop the caller.
    }
}

#ifdef _WIN32
void DiagLog::append(const std::string& text) {
    // Open the entry itself, not what a reparse point (link, junction) leads to.
    HANDLE h = CreateFileW(widen(log_).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool plain = GetFileInformationByHandle(h, &info) &&
                       !(info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) &&
                       info.nNumberOfLinks <= 1;
    if (plain) {
        DWORD written = 0;
        WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        FlushFileBuffers(h);
    }
    CloseHandle(h);
}
#else
void DiagLog::append(const std::string& text) {
    const int fd = ::open(log_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0) return;
    struct stat st {};
    // Only our own plain file with no other names: no FIFO, device, hard link or
    // a file someone else placed there.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == ::geteuid()) {
        const ssize_t w = ::write(fd, text.data(), text.size());
        (void)w;
    }
    ::close(fd);
}
#endif

}  // namespace qx
