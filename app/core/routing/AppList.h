#pragma once
// The running-program list (through PowerShell) and its merge with the saved
// per-app selection.
#include "base/async/Task.h"
#include "app/core/routing/WinApp.h"
#include "platform/ports/ProcessRunner.h"

#include <string>
#include <string_view>
#include <vector>

namespace qx {

// The PowerShell command that prints "name.exe|path" for every process whose
// executable path is known, in UTF-8: redirected, Windows PowerShell writes in
// [Console]::OutputEncoding, the console's (OEM) code page unless the command
// sets it, and that page lacks most letters of names and paths.
inline constexpr const char* kAppListCommand =
    "[Console]::OutputEncoding = New-Object System.Text.UTF8Encoding $false; "
    "Get-Process | Where-Object { $_.Path } | ForEach-Object { $_.ProcessName + '.exe|' + $_.Path }";

// Lists the running programs, sorted by lower-cased name; never fails (empty list).
Task<std::vector<WinApp>> winLietKeApp(ProcessRunner& runner);
// The process the listing runs (PowerShell by absolute path, no shell).
ProcessSpec appListSpec();

// Parses the listing's output (UTF-8).
std::vector<WinApp> docDanhSachApp(std::string_view output);

// Running programs plus the saved names that are not running, sorted by
// lower-cased name (equal names keep running-first, then saved order).
std::vector<WinAppMuc> gopDanhSachApp(const std::vector<WinApp>& running, const std::vector<std::string>& saved);

}  // namespace qx
