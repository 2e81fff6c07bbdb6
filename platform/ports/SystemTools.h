#pragma once
// Where the system's own tools are run from (standard C++ only, so the Windows
// tests build it too): always an absolute path, never a search of PATH.
#include <string>

namespace qx {

// Absolute path of a system tool (e.g. "taskkill", "WindowsPowerShell/v1.0/powershell"):
// on Windows under the system folder with ".exe"; elsewhere under the stand-in
// system folder (QX_SYSTEM_DIR, default /usr/bin). Never resolved through PATH.
std::string systemToolPath(const std::string& name);
void setSystemFolderForTests(const std::string& folder);  // empty restores the default

}  // namespace qx
