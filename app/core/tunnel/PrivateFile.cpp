// A private-key file: written beside its place, then put there in one step.
#include "app/core/tunnel/PrivateFile.h"

#include <stdexcept>

namespace qx {

namespace {
void writeWith(const std::string& path, const std::string& text, private_file::Readers readers) {
    const std::string tmp = path + ".tmp";
    private_file::writeOwnerOnly(tmp, text, readers);
    private_file::replace(tmp, path);
}
}  // namespace

void writePrivateFile(const std::string& path, const std::string& text) {
    writeWith(path, text, private_file::Readers::userAndService);
}

void writeUserOnlyFile(const std::string& path, const std::string& text) {
    writeWith(path, text, private_file::Readers::userOnly);
}

void private_file::fail(const std::string& path, const std::string& why) {
    throw std::runtime_error("cannot write " + path + ": " + why);
}

}  // namespace qx
