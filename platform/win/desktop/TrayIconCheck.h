#pragma once
// Whether the notification area still holds our icon: the runner's window found
// by class and title, then the shell asked for the rectangle of that window's
// icon 0. Anything that cannot be told answers true, so nothing is re-added on
// uncertainty.
namespace qx::win {

bool trayIconExists();
// The same for another window class and title (tests).
bool trayIconExistsFor(const wchar_t* windowClass, const wchar_t* title);

}  // namespace qx::win
