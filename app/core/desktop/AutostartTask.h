#pragma once
// The autostart task's text side, standard C++ only (the Windows tests build
// it too): the task XML, its escaping, the UTF-16LE file bytes, the check
// that a task runs this executable, and the schtasks and reg command lines.
#include <string>
#include <string_view>
#include <vector>

namespace qx::autostart {

inline constexpr char kTaskName[] = "Quorvex AutoStart";
inline constexpr char kRunKey[] = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr char kApprovedKey[] =
    "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
inline constexpr char kValueName[] = "Quorvex";

// "&" first, then < > " '.
std::string esc(std::string_view text);
// The four entities, then "&amp;" last.
std::string unesc(std::string_view text);
// FF FE, then each UTF-16 code unit of the UTF-8 text, low byte first. Bytes
// that are not UTF-8 are taken as U+FFFD.
std::string utf16leBom(std::string_view utf8);
// The eight-line task definition for the executable and user id.
std::string taskXml(std::string_view executable, std::string_view userId);
// The first <Command> of the XML, unescaped, without quotes, trimmed and lower
// case, equals the executable trimmed and lower case.
bool xmlTroDungExe(std::string_view xml, std::string_view executable);

// The arguments of each tool call, after the program.
using Args = std::vector<std::string>;
Args queryTaskArgs();                        // schtasks: the task's XML
Args createTaskArgs(std::string taskFile);  // schtasks: create or replace from the file
Args deleteTaskArgs();                       // schtasks
Args regQueryArgs(std::string key);          // reg: the "Quorvex" value under key
Args regDeleteArgs(std::string key);         // reg

}  // namespace qx::autostart
