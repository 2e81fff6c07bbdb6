#pragma once
// The two steps of writing a file that holds a private key that each platform
// gives (platform/win/tunnel, platform/linux/tunnel), chosen by the build.
#include <string>

namespace qx::private_file {

// Creates tmp afresh, readable by the owner only, holding text.
void writeOwnerOnly(const std::string& tmp, const std::string& text);
// Puts tmp in place of path in one step; tmp is gone either way.
void replace(const std::string& tmp, const std::string& path);
// The error both steps raise.
[[noreturn]] void fail(const std::string& path, const std::string& why);

}  // namespace qx::private_file
