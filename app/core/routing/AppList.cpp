/*
 * Builds the program list for per-app routing. PowerShell's output is parsed line by line,
 * filtered and reduced to one entry per name, and a separate merge adds saved names that are not
 * running. Both lists end in the same sort. A listing that cannot start or throws gives an empty
 * list, so callers need no error path.
 */
#include "app/core/routing/AppList.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <set>

namespace qx {

namespace {

// The tunnel programs themselves are never offered.
const std::set<QString>& excludedNames() {
    // Entries must be lower case, since names are lower-cased before the lookup.
    static const std::set<QString> names{"sing-box.exe", "wireguard.exe", "amneziawg.exe", "wg.exe", "awg.exe"};
    return names;
}

// Sort key: lower-cased, compared by UTF-16 code units.
QString sortKey(const std::string& name) { return QString::fromStdString(name).toLower(); }

template <typename T, typename NameOf>
void sortByLowerName(std::vector<T>& items, NameOf nameOf) {
    std::vector<std::pair<QString, T>> keyed;
    keyed.reserve(items.size());
    // The key is computed once per item, before the item is moved from, instead of at every
    // comparison.
    for (auto& it : items) keyed.emplace_back(sortKey(nameOf(it)), std::move(it));
    // Stable, so items with equal keys keep their incoming order; the merge relies on this to put
    // running programs first.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    items.clear();
    for (auto& [k, v] : keyed) items.push_back(std::move(v));
}

}  // namespace

ProcessSpec appListSpec() {
    ProcessSpec spec;
    spec.program = systemToolPath("WindowsPowerShell/v1.0/powershell");
    spec.args = {"-NoProfile", "-Command", kAppListCommand};
    spec.hideWindow = true;
    spec.outputCodePage = OutputCodePage::utf8;  // what the command asks for
    return spec;
}

std::vector<WinApp> docDanhSachApp(std::string_view output) {
    std::vector<WinApp> out;
    std::set<QString> seen;
    const QString text = QString::fromUtf8(output.data(), static_cast<qsizetype>(output.size()));
    for (const QString& raw : text.split(QLatin1Char('\n'))) {
        // Trimming also removes the carriage return that Windows line ends leave after the split.
        const QString line = raw.trimmed();
        if (line.isEmpty()) continue;
        const qsizetype bar = line.indexOf(QLatin1Char('|'));
        // Drops lines without a bar (-1) and those with nothing before it (0). "a.exe|C:\x\a.exe"
        // has its bar at 5.
        if (bar <= 0) continue;
        const QString name = line.left(bar).trimmed();
        const QString path = line.mid(bar + 1).trimmed();
        if (name.isEmpty() || path.isEmpty()) continue;
        // Leaves out programs below a folder named exactly "windows", on any drive; "C:\Program
        // Files\WindowsApps\" stays, as no backslash follows "windows" there.
        if (path.toLower().contains(QStringLiteral("\\windows\\"))) continue;
        if (excludedNames().count(name.toLower())) continue;
        // Comes after the other filters, so a dropped instance does not hide a later one with an
        // acceptable path. The first accepted path is kept.
        if (!seen.insert(name).second) continue;  // other instances of the same program
        out.push_back({name.toStdString(), path.toStdString()});
    }
    sortByLowerName(out, [](const WinApp& a) -> const std::string& { return a.name; });
    return out;
}

std::vector<WinAppMuc> gopDanhSachApp(const std::vector<WinApp>& running, const std::vector<std::string>& saved) {
    std::vector<WinAppMuc> out;
    std::set<std::string> keys;
    // Running programs go in first, so a name that is also saved keeps its path and running mark.
    // Names are matched exactly, case included.
    for (const auto& app : running)
        if (keys.insert(app.name).second) out.push_back({app, true});
    for (const auto& name : saved)
        if (keys.insert(name).second) out.push_back({WinApp{name, ""}, false});
    sortByLowerName(out, [](const WinAppMuc& m) -> const std::string& { return m.app.name; });
    return out;
}

Task<std::vector<WinApp>> winLietKeApp(ProcessRunner& runner) {
    try {
        const ProcessResult r = co_await runner.run(appListSpec());
        if (!r.started) co_return std::vector<WinApp>{};
        // The runner has already decoded PowerShell's UTF-8 (the command's own choice).
        co_return docDanhSachApp(r.out);
    } catch (...) {
        co_return std::vector<WinApp>{};
    }
}

}  // namespace qx
