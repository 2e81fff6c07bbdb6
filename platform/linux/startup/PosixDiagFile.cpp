// The diagnostic log's files over POSIX: QX_DIAG_DIR (default /tmp), opened for
// append with O_NOFOLLOW.
#include "platform/ports/DiagFile.h"

#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qx::diagfile {

std::string defaultPath(const std::string& name) {
    const char* d = std::getenv("QX_DIAG_DIR");
    return (d && *d ? std::string(d) : std::string("/tmp")) + "/" + name;
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

void appendPlain(const std::string& path, const std::string& text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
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

std::tm localTime(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

}  // namespace qx::diagfile
