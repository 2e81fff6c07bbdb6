#pragma once
// Files that hold a secret: readable by the owner only (mode 0600; on Windows
// an ACL without inheritance, for the user, SYSTEM and Administrators when the
// tunnel service reads it, else for the user alone), replaced atomically.
#include "platform/ports/PrivateFileSteps.h"

#include <string>

namespace qx {

// Writes text to path; throws std::runtime_error (naming the path, never the content).
void writePrivateFile(const std::string& path, const std::string& text);
// The same for a file no other account may read, not even the tunnel service
// (Windows: one entry, the current user's, nothing inherited).
void writeUserOnlyFile(const std::string& path, const std::string& text);

}  // namespace qx
