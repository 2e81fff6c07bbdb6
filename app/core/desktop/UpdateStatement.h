#pragma once
// What the maker signs for a release: the version, the archive's SHA-256 and
// size, and every file the archive unpacks to with its SHA-256 and size. It is
// plain text, one item a line, so the signed bytes are exactly the bytes read:
//
//   quorvex-update 1
//   version 0.0.37
//   archive <sha256 hex> <size>
//   file <sha256 hex> <size> <path with "/" separators>
//   ...
//
// The manifest carries it as the string "statement", with "signature": base64
// of the Ed25519 signature of its UTF-8 bytes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qx {

struct UpdateStatement {
    static constexpr std::string_view kHeader = "quorvex-update 1";
    static constexpr std::size_t kMaxBytes = 8u << 20;
    static constexpr std::size_t kMaxFiles = 100'000;
    static constexpr std::size_t kMaxPath = 1024;
    static constexpr std::uint64_t kMaxSize = 1ull << 40;

    struct File {
        std::string path;    // relative, "/" separators, no "." or ".." piece
        std::string sha256;  // 64 lower-case hex digits
        std::uint64_t size = 0;
        bool operator==(const File&) const = default;
    };

    std::string version;
    std::string archiveSha256;
    std::uint64_t archiveSize = 0;
    std::vector<File> files;  // at least one; no two paths alike, ignoring ASCII case

    // The statement in its text form, or none (with the reason in *why) when the
    // text breaks any rule above.
    static std::optional<UpdateStatement> parse(std::string_view text, std::string* why = nullptr);
    // The text form (what the maker signs).
    std::string text() const;

    bool operator==(const UpdateStatement&) const = default;
};

}  // namespace qx
