#pragma once
// The two steps of writing a file that holds a private key that each platform
// gives (platform/win/tunnel, platform/linux/tunnel), chosen by the build.
#include <string>

namespace qx::private_file {

// Who besides the user may read the file. POSIX: the owner alone either way.
enum class Readers {
    userAndService,  // Windows: also SYSTEM (the tunnel service) and Administrators
    userOnly,        // Windows: the current user alone
};

// Creates tmp afresh, readable as `readers` says, holding text.
void writeOwnerOnly(const std::string& tmp, const std::string& text, Readers readers);
// Puts tmp in place of path in one step; tmp is gone either way.
void replace(const std::string& tmp, const std::string& path);
// The error both steps raise.
[[noreturn]] void fail(const std::string& path, const std::string& why);

}  // namespace qx::private_file
