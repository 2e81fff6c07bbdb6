// A private-key file: written beside its place, then put there in one step.
#include "app/core/tunnel/PrivateFile.h"

#include <stdexcept>

namespace qx {

void writePrivateFile(const std::string& path, const std::string& text) {
    const std::string tmp = path + ".tmp";
    private_file::writeOwnerOnly(tmp, text);
    private_file::replace(tmp, path);
}

void private_file::fail(const std::string& path, const std::string& why) {
    throw std::runtime_error("cannot write " + path + ": " + why);
}

}  // namespace qx
