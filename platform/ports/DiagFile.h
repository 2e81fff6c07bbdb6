#pragma once
// What the diagnostic log needs of the file system, one implementation per
// platform (platform/win/startup, platform/linux/startup), chosen by the build.
#include <ctime>
#include <string>

namespace qx::diagfile {

// The default place of a diagnostic file called name.
std::string defaultPath(const std::string& name);
bool exists(const std::string& path);
// Appends to path, made if missing, only when it is our own plain file with no
// other names: never through a link, never into anything else.
void appendPlain(const std::string& path, const std::string& text);
// The local time of t.
std::tm localTime(std::time_t t);

}  // namespace qx::diagfile
