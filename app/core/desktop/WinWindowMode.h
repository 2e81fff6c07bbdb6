#pragma once
// The window's three modes and what a left click on the tray icon does, shared by
// the desktop shell, its bookkeeping and the view tree that follows the mode.
namespace qx {

enum class WinWindowMode { full, flyout, hidden };

enum class TrayClickAction { openFlyout, hide, ignore };

}  // namespace qx
