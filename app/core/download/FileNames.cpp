#include "app/core/download/FileNames.h"

#include <QString>

#include <algorithm>
#include <limits>

namespace qx::filenames {

namespace {

bool forbidden(char32_t c) {
    switch (c) {
        case '<': case '>': case ':': case '"': case '/': case '\\': case '|': case '?': case '*':
            return true;
        default:
            return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F);
    }
}

// Marks that reorder or hide text: a name like "gpj.exe" shown as "exe.jpg".
bool invisible(char32_t c) {
    return c == 0x061C || c == 0x200B || c == 0x200C || c == 0x200D || c == 0x200E || c == 0x200F ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

bool reservedDevice(const QString& name) {
    // Windows looks at the text before the first "." without its trailing blanks.
    const QString base = name.section(QLatin1Char('.'), 0, 0).trimmed().toUpper();
    static const char* const kNames[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const char* n : kNames)
        if (base == QLatin1String(n)) return true;
    if (base.size() == 4 && (base.startsWith(QLatin1String("COM")) || base.startsWith(QLatin1String("LPT")))) {
        const char16_t d = base[3].unicode();
        return (d >= u'0' && d <= u'9') || d == u'\u00B9' || d == u'\u00B2' || d == u'\u00B3';
    }
    return false;
}

void dropTrailingDotsAndBlanks(QString& s) {
    while (!s.isEmpty() && (s.back() == QLatin1Char('.') || s.back().isSpace())) s.chop(1);
}

// The first n UTF-16 units, never splitting a surrogate pair.
QString leftUnits(const QString& s, qsizetype n) {
    if (s.size() <= n) return s;
    if (n > 0 && s[n - 1].isHighSurrogate()) --n;
    return s.left(n);
}

}  // namespace

std::string clean(const std::string& text, int maxUnits, bool keepExtension) {
    const std::u32string in = QString::fromStdString(text).toStdU32String();
    QString s;
    for (char32_t c : in) {
        if (invisible(c)) continue;
        if (forbidden(c))
            s += QLatin1Char('_');
        else
            s += QString::fromUcs4(&c, 1);
    }
    s = s.trimmed();
    dropTrailingDotsAndBlanks(s);
    // Before the cut: the prefix counts against the length like any character.
    if (!s.isEmpty() && reservedDevice(s)) s = QLatin1Char('_') + s;
    if (s.size() > maxUnits) {
        const qsizetype dot = s.lastIndexOf(QLatin1Char('.'));
        const qsizetype extLen = dot > 0 ? s.size() - dot : 0;
        if (keepExtension && extLen > 1 && extLen <= 16 && extLen < maxUnits) {
            QString base = leftUnits(s.left(dot), maxUnits - extLen);
            dropTrailingDotsAndBlanks(base);
            s = base.isEmpty() ? QString() : base + s.mid(dot);
        } else {
            s = leftUnits(s, maxUnits);
        }
        s = s.trimmed();
        dropTrailingDotsAndBlanks(s);
        // A cut this short can leave a device's name: prefixed too, within the length.
        if (!s.isEmpty() && reservedDevice(s)) s = leftUnits(QLatin1Char('_') + s, maxUnits);
    }
    return s.toStdString();
}

std::string numbered(const std::string& name, int n) {
    const auto dot = name.rfind('.');
    const bool split = dot != std::string::npos && dot > 0;
    const std::string base = split ? name.substr(0, dot) : name;
    const std::string ext = split ? name.substr(dot) : std::string();
    return base + " (" + std::to_string(n) + ")" + ext;
}

std::string firstFree(const std::string& name, std::size_t blockers, const std::function<std::string(int)>& numbered,
                      const std::function<bool(const std::string&)>& taken) {
    if (!taken(name)) return name;
    const int last = static_cast<int>(std::min<std::size_t>(blockers, std::numeric_limits<int>::max() - 1)) + 1;
    for (int n = 1; n < last; ++n) {
        std::string candidate = numbered(n);
        if (!taken(candidate)) return candidate;
    }
    return numbered(last);
}

bool isDeviceName(const std::string& name) { return reservedDevice(QString::fromStdString(name)); }

bool runsOrLoads(const std::string& name) {
    static const char* const kExt[] = {
        // programs and installers
        "exe", "com", "scr", "pif", "cpl", "msi", "msp", "mst", "msix", "msixbundle", "appx", "appxbundle",
        "appinstaller", "application", "appref-ms", "gadget", "msc", "diagcab", "jar",
        // libraries and drivers, loaded by the programs beside them
        "dll", "ocx", "sys", "drv", "xll",
        // scripts
        "bat", "cmd", "ps1", "psm1", "psd1", "ps1xml", "psc1", "vbs", "vbe", "js", "jse", "wsf", "wsh", "wsc",
        "hta", "reg", "inf", "chm",
        // shortcuts and shell files
        "lnk", "url", "website", "scf", "library-ms", "searchconnector-ms", "settingcontent-ms", "theme",
        "themepack",
        // updates, disk images that open as a drive, web and remote-desktop launchers,
        // interpreters' scripts, macro documents, archives the system installs from
        "msu", "iso", "img", "vhd", "vhdx", "xbap", "jnlp", "py", "pyw", "mht", "mhtml", "docm", "dotm", "xlsm",
        "xltm", "xlam", "pptm", "potm", "ppam", "ppsm", "sldm", "rdp", "cab", "sct", "shs", "shb",
        // the rest of Windows' own list of high-risk types
        "ade", "adp", "app", "asp", "bas", "cer", "cnt", "crt", "csh", "der", "fxp", "hlp", "hpj", "ins", "isp",
        "its", "ksh", "mad", "maf", "mag", "mam", "maq", "mar", "mas", "mat", "mau", "mav", "maw", "mda", "mdb",
        "mde", "mdt", "mdw", "mdz", "msh", "msh1", "msh2", "mshxml", "msh1xml", "msh2xml", "ops", "pcd", "plg",
        "prf", "prg", "pst", "ps2", "ps2xml", "psc2", "tmp", "vb", "vsmacros", "vsw", "ws", "xnk"};
    const QString file = QString::fromStdString(name).trimmed();
    if (file.compare(QLatin1String("desktop.ini"), Qt::CaseInsensitive) == 0) return true;
    const qsizetype dot = file.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) return false;
    const QString ext = file.mid(dot + 1).toLower();
    for (const char* e : kExt)
        if (ext == QLatin1String(e)) return true;
    return false;
}

std::string lowerPathOf(const std::string& url) {
    const auto q = url.find('?');
    return QString::fromStdString(q == std::string::npos ? url : url.substr(0, q)).toLower().toStdString();
}

}  // namespace qx::filenames
