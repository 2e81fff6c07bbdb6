#pragma once
// The signed file list of an update, held against what the archive holds before
// it is unpacked (tar's listing) and against what was unpacked before the
// installer copies it: only listed files and the folders on their way, each
// with its signed size and SHA-256, no links, nothing missing.
#include "app/core/desktop/UpdateStatement.h"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace qx {

class SignedFiles {
public:
    explicit SignedFiles(const UpdateStatement& statement);

    // What is wrong with tar's listing of the archive (one entry a line), or none.
    std::optional<std::string> listingProblem(std::string_view listing) const;
    // What is wrong with the unpacked folder, or none.
    std::optional<std::string> stagedProblem(const std::string& folder) const;

private:
    std::unordered_map<std::string, UpdateStatement::File> files_;
    std::unordered_set<std::string> folders_;
};

// SHA-256 (lower-case hex) and size of a file; none when it cannot be read.
struct FileDigest {
    std::string sha256;
    std::uint64_t size = 0;
};
std::optional<FileDigest> digestFile(const std::string& path);

}  // namespace qx
