// A file that holds a private key, over POSIX: mode 0600 whatever the umask,
// replaced atomically by rename.
#include "app/core/tunnel/PrivateFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qx {

namespace {

[[noreturn]] void fail(const std::string& path, const std::string& why) {
    throw std::runtime_error("cannot write " + path + ": " + why);
}

void writeFileOwnerOnly(const std::string& tmp, const std::string& text) {
    ::unlink(tmp.c_str());
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) fail(tmp, std::strerror(errno));
    ::fchmod(fd, 0600);  // whatever the umask
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const std::string why = std::strerror(errno);
            ::close(fd);
            ::unlink(tmp.c_str());
            fail(tmp, why);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) {
        ::unlink(tmp.c_str());
        fail(tmp, std::strerror(errno));
    }
}

void replaceFile(const std::string& tmp, const std::string& path) {
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        const std::string why = std::strerror(errno);
        ::unlink(tmp.c_str());
        fail(path, why);
    }
}
}  // namespace

void writePrivateFile(const std::string& path, const std::string& text) {
    const std::string tmp = path + ".tmp";
    writeFileOwnerOnly(tmp, text);
    replaceFile(tmp, path);
}

}  // namespace qx
