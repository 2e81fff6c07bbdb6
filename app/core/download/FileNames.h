#pragma once
// File names made from outside text (a page title, a server's suggested name, a
// URL): what every downloaded file's name goes through before it touches the disk.
#include <cstdint>
#include <functional>
#include <string>

namespace qx::filenames {

// Each of < > : " / \ | ? * and every control character becomes "_"; bidi and
// other invisible format marks are dropped; the text is trimmed; trailing dots
// and blanks go (Windows drops them itself); a Windows device name (CON, NUL,
// COM1, ... with or without an extension) gets a leading "_"; the result is cut
// to maxUnits UTF-16 units (a cut keeps an extension of up to 16 units when
// keepExtension). May be empty.
std::string clean(const std::string& text, int maxUnits, bool keepExtension);

// "base (n).ext": base is the name up to its last "." and ext the rest, unless
// that "." is the first character (then the whole name is the base).
std::string numbered(const std::string& name, int n);

// Text before the first "?", in lower case (the path tests of the picks).
std::string lowerPathOf(const std::string& url);

}  // namespace qx::filenames
