#pragma once
// Where the system keeps a font file the kit looks for after the program's own
// folder, by the file's name: Debian's font folders here, none on Windows, whose
// own faces (Segoe UI Emoji among them) are found by family among the installed
// fonts. One implementation per platform, chosen by the build.
#include <string>
#include <vector>

namespace qx {

std::vector<std::string> systemFontFiles(const std::string& fileName);

}  // namespace qx
