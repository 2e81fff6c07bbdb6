#pragma once
// Files that hold a private key: readable by the owner only (mode 0600; on
// Windows an ACL for the user, SYSTEM and Administrators, without inheritance),
// replaced atomically.
#include <string>

namespace qx {

// Writes text to path; throws std::runtime_error (naming the path, never the content).
void writePrivateFile(const std::string& path, const std::string& text);

// The two steps each platform's own file gives (platform/win, platform/linux).
namespace private_file {
// Creates tmp afresh, readable by the owner only, holding text.
void writeOwnerOnly(const std::string& tmp, const std::string& text);
// Puts tmp in place of path in one step; tmp is gone either way.
void replace(const std::string& tmp, const std::string& path);
// The error both steps raise.
[[noreturn]] void fail(const std::string& path, const std::string& why);
}  // namespace private_file

}  // namespace qx
