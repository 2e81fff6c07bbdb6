#pragma once
// Where the system keeps the fonts the kit looks for after the program's own
// folder: a font file by its name (Debian's font folders here, none on Windows,
// whose faces are installed) and the installed colour emoji families (Segoe UI
// Emoji on Windows: under wine the Linux faces show as installed too, and one
// whose glyphs wine cannot draw would still give its metrics). One
// implementation per platform, chosen by the build.
#include <string>
#include <vector>

namespace qx {

std::vector<std::string> systemFontFiles(const std::string& fileName);
std::vector<std::string> systemEmojiFamilies();

}  // namespace qx
