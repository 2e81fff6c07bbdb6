#pragma once
// File names made from outside text (a page title, a server's suggested name, a
// URL): what every downloaded file's name goes through before it touches the disk.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace qx::filenames {

// Each of < > : " / \ | ? * and every control character becomes "_"; bidi and
// other invisible format marks are dropped; the text is trimmed; trailing dots
// and blanks go (Windows drops them itself); a name Windows takes for a device
// (CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM0-9 and LPT0-9 with the digits also
// as superscripts, in any case, with any extension or blanks after it) gets a
// leading "_"; the result is cut
// to maxUnits UTF-16 units (a cut keeps an extension of up to 16 units when
// keepExtension). May be empty.
std::string clean(const std::string& text, int maxUnits, bool keepExtension);

// "base (n).ext": base is the name up to its last "." and ext the rest, unless
// that "." is the first character (then the whole name is the base).
std::string numbered(const std::string& name, int n);

// name when taken() leaves it free, else the first free of numbered(1),
// numbered(2), ...: each of `blockers` things may take at most one numbered name,
// so one of 1 to blockers + 1 is free. Only those are tried: when 1 to blockers
// are all taken, the blockers are spent and numbered(blockers + 1) is free by
// count. No search runs longer than that.
std::string firstFree(const std::string& name, std::size_t blockers, const std::function<std::string(int)>& numbered,
                      const std::function<bool(const std::string&)>& taken);

// Text before the first "?", in lower case (the path tests of the picks).
std::string lowerPathOf(const std::string& url);

// Windows would take the name for a device rather than a file.
bool isDeviceName(const std::string& name);

// A type that Windows runs, mounts or loads into other programs by its name
// alone: programs, installers and updates, libraries, drivers, scripts,
// shortcuts, disk images, macro documents, Windows' own high-risk types and the
// folder settings file desktop.ini. Case-insensitive.
bool runsOrLoads(const std::string& name);

}  // namespace qx::filenames
