#pragma once
// How the rest of the application reaches the in-app browser.
#include "base/async/Task.h"

#include <string>

class QWidget;

namespace qx {

// Pushes the browser as a full-screen page on the navigator of context (the
// home shell's browser launcher); without a navigator it opens as a window.
void openBrowser(QWidget* context);

// What DownloadManager::Deps::confirmOpen asks before a downloaded program or
// script is opened: a yes/no dialog over the application's window.
Task<bool> confirmOpenDownloaded(std::string name);

}  // namespace qx
