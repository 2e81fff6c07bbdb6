#pragma once
// Web addresses opened in the system's default browser through the URL-launcher
// plug-in; a missing plug-in or a failed launch changes nothing.
#include <string>

namespace qx {

class UrlLauncher;

// The registered URL launcher, or null.
UrlLauncher* urlLauncher();
// Hands url to launcher without waiting; any failure is ignored.
void openExternal(UrlLauncher* launcher, std::string url);

}  // namespace qx
