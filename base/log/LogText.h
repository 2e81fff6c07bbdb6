#pragma once
// Outside text on its way into a log: one line stays one line, whatever a page,
// a server or a tool put into it. Standard C++ only.
#include <string>
#include <string_view>

namespace qx {

// Control characters (C0, DEL, C1), the Unicode line and paragraph separators
// and the marks that reorder text become visible escapes ("\n", "\r", "\t",
// "\x1b", "\u2028"); a byte that is not UTF-8 becomes "\xNN". Everything else
// is kept as it is.
std::string escapeControls(std::string_view text);

}  // namespace qx
