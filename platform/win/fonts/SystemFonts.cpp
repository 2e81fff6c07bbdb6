#include "platform/ports/SystemFonts.h"

namespace qx {

// A path of another system's tree is no Windows font folder (under wine it would
// even reach the Linux root through its drive and take faces it cannot draw).
std::vector<std::string> systemFontFiles(const std::string&) { return {}; }

std::vector<std::string> systemEmojiFamilies() { return {"Segoe UI Emoji"}; }

}  // namespace qx
