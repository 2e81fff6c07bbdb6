#pragma once
// Files that hold a private key: readable by the owner only (mode 0600; on
// Windows an ACL for the user, SYSTEM and Administrators, without inheritance),
// replaced atomically.
#include "platform/ports/PrivateFileSteps.h"

#include <string>

namespace qx {

// Writes text to path; throws std::runtime_error (naming the path, never the content).
void writePrivateFile(const std::string& path, const std::string& text);

}  // namespace qx
