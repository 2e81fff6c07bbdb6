#pragma once
// Whether the notification area still holds our icon: the runner's window of
// this process found by class and title (a window of another process, such as
// a second instance's, is never asked about), then the shell asked for the
// rectangle of that window's icon 0. Only a definite "no such icon" answers
// false; anything that cannot be told (no window, no function, an answer such
// as "not implemented") answers true, so nothing is re-added on uncertainty.
namespace qx::win {

bool trayIconExists();
// The same for another window class and title (tests).
bool trayIconExistsFor(const wchar_t* windowClass, const wchar_t* title);
// The top-level window (HWND) of this process with that class and title; null when there is none.
void* ownWindow(const wchar_t* windowClass, const wchar_t* title);
// What the shell's rectangle query answered (an HRESULT), read: true unless it says the icon is not there.
bool iconThereByAnswer(long answer);

}  // namespace qx::win
