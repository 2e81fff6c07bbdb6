#include "sim/fakemedia/FakeMediaTools.h"

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace qx::sim {

namespace {
// Paths are UTF-8 on every platform (on Windows a narrow path would be the ANSI code page's).
fs::path pathOf(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }
}  // namespace

std::string fakeMediaToolPath() { return QX_FAKE_MEDIATOOL_PATH; }

bool installPadded(const std::string& program, const std::string& dest, std::int64_t minBytes) {
    std::error_code ec;
    const fs::path to = pathOf(dest);
    fs::create_directories(to.parent_path(), ec);
    fs::remove(to, ec);
    if (!fs::copy_file(pathOf(program), to, ec)) return false;
    const auto size = static_cast<std::int64_t>(fs::file_size(to, ec));
    if (ec) return false;
    if (size < minBytes) {
        std::ofstream out(to, std::ios::binary | std::ios::app);
        const std::string zeros(static_cast<std::size_t>(minBytes - size), '\0');
        out.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
        if (!out) return false;
    }
    fs::permissions(to, fs::perms::owner_all, fs::perm_options::add, ec);
    return !ec;
}

bool scriptTool(const std::string& toolPath, const std::vector<std::string>& lines) {
    std::ofstream out(pathOf(toolPath + ".conf"), std::ios::trunc);
    for (const auto& l : lines) out << l << "\n";
    return static_cast<bool>(out);
}

std::vector<std::vector<std::string>> toolCalls(const std::string& toolPath) {
    std::vector<std::vector<std::string>> calls;
    std::ifstream in(pathOf(toolPath + ".calls"));
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> args;
        std::string cur;
        for (char c : line) {
            if (c == '\x1e') {
                cur += '\n';
            } else if (c == '\x1f') {
                args.push_back(cur);
                cur.clear();
            } else {
                cur += c;
            }
        }
        if (!line.empty()) args.push_back(cur);
        calls.push_back(args);
    }
    return calls;
}

}  // namespace qx::sim
