#include "app/core/desktop/AutostartTask.h"

#include <cstdint>
#include <regex>

namespace qx::autostart {

namespace {

std::string replaceAll(std::string s, std::string_view from, std::string_view to) {
    std::size_t at = 0;
    while ((at = s.find(from, at)) != std::string::npos) {
        s.replace(at, from.size(), to);
        at += to.size();
    }
    return s;
}

std::string trimmed(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t\r\n\f\v");
    return std::string(s.substr(first, last - first + 1));
}

// ASCII lower case; the system folder and program names are compared this way
// (a non-ASCII letter compares as written).
std::string lowered(std::string s) {
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// One code point from UTF-8; U+FFFD for a malformed sequence (one byte consumed).
char32_t nextCodePoint(std::string_view s, std::size_t& i) {
    const auto b = static_cast<unsigned char>(s[i]);
    auto cont = [&](std::size_t k) { return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80; };
    auto at = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s[i + k]) & 0x3F); };
    char32_t cp = 0xFFFD;
    std::size_t len = 1;
    if (b < 0x80) {
        cp = b;
    } else if (b >= 0xC2 && b < 0xE0 && cont(1)) {
        cp = (static_cast<char32_t>(b & 0x1F) << 6) | at(1);
        len = 2;
    } else if (b >= 0xE0 && b < 0xF0 && cont(1) && cont(2)) {
        cp = (static_cast<char32_t>(b & 0x0F) << 12) | (at(1) << 6) | at(2);
        len = 3;
        if (cp < 0x800 || (cp >= 0xD800 && cp < 0xE000)) cp = 0xFFFD;
    } else if (b >= 0xF0 && b < 0xF5 && cont(1) && cont(2) && cont(3)) {
        cp = (static_cast<char32_t>(b & 0x07) << 18) | (at(1) << 12) | (at(2) << 6) | at(3);
        len = 4;
        if (cp < 0x10000 || cp > 0x10FFFF) cp = 0xFFFD;
    }
    if (cp == 0xFFFD) len = 1;
    i += len;
    return cp;
}

void putUnit(std::string& out, std::uint16_t unit) {
    out.push_back(static_cast<char>(unit & 0xFF));
    out.push_back(static_cast<char>(unit >> 8));
}

}  // namespace

std::string esc(std::string_view text) {
    std::string s = replaceAll(std::string(text), "&", "&amp;");
    s = replaceAll(std::move(s), "<", "&lt;");
    s = replaceAll(std::move(s), ">", "&gt;");
    s = replaceAll(std::move(s), "\"", "&quot;");
    return replaceAll(std::move(s), "'", "&apos;");
}

std::string unesc(std::string_view text) {
    std::string s = replaceAll(std::string(text), "&lt;", "<");
    s = replaceAll(std::move(s), "&gt;", ">");
    s = replaceAll(std::move(s), "&quot;", "\"");
    s = replaceAll(std::move(s), "&apos;", "'");
    return replaceAll(std::move(s), "&amp;", "&");
}

std::string utf16leBom(std::string_view utf8) {
    std::string out = "\xFF\xFE";
    for (std::size_t i = 0; i < utf8.size();) {
        const char32_t cp = nextCodePoint(utf8, i);
        if (cp >= 0x10000) {
            const char32_t v = cp - 0x10000;
            putUnit(out, static_cast<std::uint16_t>(0xD800 + (v >> 10)));
            putUnit(out, static_cast<std::uint16_t>(0xDC00 + (v & 0x3FF)));
        } else {
            putUnit(out, static_cast<std::uint16_t>(cp));
        }
    }
    return out;
}

std::string taskXml(std::string_view executable, std::string_view userId) {
    const std::string user = esc(userId);
    const std::string exe = esc(executable);
    std::string x;
    x += "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n";
    x += "<Task version=\"1.2\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">\n";
    x += "  <RegistrationInfo><Description>Quorvex</Description></RegistrationInfo>\n";
    x += "  <Triggers><LogonTrigger><Enabled>true</Enabled><UserId>" + user + "</UserId></LogonTrigger></Triggers>\n";
    x += "  <Principals><Principal id=\"Author\"><UserId>" + user +
         "</UserId><LogonType>InteractiveToken</LogonType><RunLevel>HighestAvailable</RunLevel></Principal></Principals>\n";
    x += "  <Settings><MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy>"
         "<DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>"
         "<StopIfGoingOnBatteries>false</StopIfGoingOnBatteries>"
         "<ExecutionTimeLimit>PT0S</ExecutionTimeLimit><Enabled>true</Enabled></Settings>\n";
    x += "  <Actions Context=\"Author\"><Exec><Command>" + exe +
         "</Command><Arguments>--autostart</Arguments></Exec></Actions>\n";
    x += "</Task>\n";
    return x;
}

bool xmlTroDungExe(std::string_view xml, std::string_view executable) {
    static const std::regex command("<Command>([^<]*)</Command>");
    std::match_results<std::string_view::const_iterator> m;
    if (!std::regex_search(xml.begin(), xml.end(), m, command)) return false;
    std::string found = unesc(m[1].str());
    std::erase(found, '"');
    return lowered(trimmed(found)) == lowered(trimmed(executable));
}

Args queryTaskArgs() { return {"/query", "/tn", kTaskName, "/xml"}; }
Args createTaskArgs(std::string taskFile) { return {"/create", "/tn", kTaskName, "/xml", std::move(taskFile), "/f"}; }
Args deleteTaskArgs() { return {"/delete", "/tn", kTaskName, "/f"}; }
Args regQueryArgs(std::string key) { return {"query", std::move(key), "/v", kValueName}; }
Args regDeleteArgs(std::string key) { return {"delete", std::move(key), "/v", kValueName, "/f"}; }

}  // namespace qx::autostart
