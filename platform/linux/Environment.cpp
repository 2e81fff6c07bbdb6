// Environment values: the system's UTF-8 as it stands.
#include "platform/ports/Environment.h"

#include <cstdlib>

namespace qx {

std::string environmentValue(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

}  // namespace qx
