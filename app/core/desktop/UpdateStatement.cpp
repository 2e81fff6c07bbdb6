#include "app/core/desktop/UpdateStatement.h"

#include <set>

namespace qx {

namespace {

bool isHex64(std::string_view s) {
    if (s.size() != 64) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// A decimal size without leading zeros, at most kMaxSize.
bool readSize(std::string_view s, std::uint64_t& out) {
    if (s.empty() || s.size() > 13 || (s.size() > 1 && s[0] == '0')) return false;
    std::uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (v > UpdateStatement::kMaxSize) return false;
    out = v;
    return true;
}

bool versionChar(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '-' ||
           c == '_' || c == '+';
}

// One piece of a path that unpacks to the same name on every system: no
// separators, drive or stream marks, wildcard or control characters, and no
// trailing dot or space (Windows drops those, so two names could meet).
bool safePiece(std::string_view p) {
    if (p.empty() || p == "." || p == "..") return false;
    if (p.back() == '.' || p.back() == ' ') return false;
    for (unsigned char c : p) {
        if (c < 0x20 || c == 0x7f) return false;
        switch (c) {
            case '\\': case ':': case '*': case '?': case '"': case '<': case '>': case '|': return false;
            default: break;
        }
    }
    return true;
}

bool safePath(std::string_view path) {
    if (path.empty() || path.size() > UpdateStatement::kMaxPath) return false;
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = path.find('/', start);
        if (!safePiece(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start)))
            return false;
        if (slash == std::string_view::npos) return true;
        start = slash + 1;
    }
}

std::string folded(std::string_view s) {
    std::string out(s);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Splits "a b c" at single spaces into at most n pieces (the last keeps the rest).
std::vector<std::string_view> words(std::string_view line, std::size_t n) {
    std::vector<std::string_view> out;
    while (out.size() + 1 < n) {
        const auto at = line.find(' ');
        if (at == std::string_view::npos) break;
        out.push_back(line.substr(0, at));
        line.remove_prefix(at + 1);
    }
    out.push_back(line);
    return out;
}

}  // namespace

std::optional<UpdateStatement> UpdateStatement::parse(std::string_view text, std::string* why) {
    auto no = [why](std::string reason) -> std::optional<UpdateStatement> {
        if (why) *why = std::move(reason);
        return std::nullopt;
    };
    if (text.size() > kMaxBytes) return no("the statement is too long");
    if (text.empty() || text.back() != '\n') return no("the statement does not end with a line end");
    std::vector<std::string_view> lines;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (lines.size() < 4) return no("the statement is incomplete");
    if (lines[0] != kHeader) return no("not an update statement of this program");

    UpdateStatement s;
    const auto version = words(lines[1], 2);
    if (version.size() != 2 || version[0] != "version" || version[1].empty() || version[1].size() > 64)
        return no("the statement has no valid version line");
    for (char c : version[1])
        if (!versionChar(c)) return no("the statement's version has a character it may not");
    s.version = std::string(version[1]);

    const auto archive = words(lines[2], 3);
    if (archive.size() != 3 || archive[0] != "archive" || !isHex64(archive[1]) || !readSize(archive[2], s.archiveSize))
        return no("the statement has no valid archive line");
    s.archiveSha256 = std::string(archive[1]);

    if (lines.size() - 3 > kMaxFiles) return no("the statement lists too many files");
    std::set<std::string> seen;  // folded paths; a folder shares the set so no file can also be one
    std::set<std::string> folders;
    for (std::size_t i = 3; i < lines.size(); ++i) {
        const auto w = words(lines[i], 4);
        File f;
        if (w.size() != 4 || w[0] != "file" || !isHex64(w[1]) || !readSize(w[2], f.size) || !safePath(w[3]))
            return no("line " + std::to_string(i + 1) + " of the statement is not a valid file line");
        f.sha256 = std::string(w[1]);
        f.path = std::string(w[3]);
        const std::string key = folded(f.path);
        if (!seen.insert(key).second || folders.count(key))
            return no("the statement names " + f.path + " twice");
        for (std::size_t at = key.find('/'); at != std::string::npos; at = key.find('/', at + 1)) {
            const std::string folder = key.substr(0, at);
            if (seen.count(folder)) return no("the statement names " + f.path + " twice");
            folders.insert(folder);
        }
        s.files.push_back(std::move(f));
    }
    return s;
}

std::string UpdateStatement::text() const {
    std::string out(kHeader);
    out += "\nversion " + version + "\narchive " + archiveSha256 + " " + std::to_string(archiveSize) + "\n";
    for (const auto& f : files) out += "file " + f.sha256 + " " + std::to_string(f.size) + " " + f.path + "\n";
    return out;
}

}  // namespace qx
