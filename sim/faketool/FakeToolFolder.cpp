/*
 * Builds a temporary folder with copies of one fake executable under the names of the real tools,
 * and lets tests talk to those copies through plain files in a control folder. The constructor
 * does all the copying and notes in valid_ whether everything worked, so isValid is to be checked
 * first. script and setInstalled write control files, while the query methods read them from disk
 * on each call and cache nothing. useAsSystemFolder changes a setting outside the object, which
 * the destructor then resets.
 */
#include "sim/faketool/FakeToolFolder.h"

#include "platform/ports/ProcessRunner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

#ifndef QX_FAKETOOL_PATH
#error "QX_FAKETOOL_PATH must name the built fake tool"
#endif

namespace qx::sim {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// QFile::copy does not overwrite, so an old target is removed first. The parent path is made
// because a name such as "WindowsPowerShell/v1.0/powershell" has folders of its own.
bool placeCopy(const QString& target) {
    QDir().mkpath(QFileInfo(target).absolutePath());
    QFile::remove(target);
    if (!QFile::copy(QStringLiteral(QX_FAKETOOL_PATH), target)) return false;
    return QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                             QFile::ReadGroup | QFile::ExeGroup);
}

// A file that cannot be opened reads as empty, so before anything is recorded calls() is empty and
// count() is 0.
QByteArray readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

bool writeAll(const QString& path, const QByteArray& data) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return f.write(data) == data.size();
}

}  // namespace

const std::vector<std::string>& FakeToolFolder::runnerToolNames() {
    static const std::vector<std::string> names = {"wireguard.exe", "amneziawg.exe", "wg.exe", "awg.exe",
                                                   "sing-box.exe"};
    return names;
}

// The names carry no suffix; the constructor adds ".exe" when built for Windows.
const std::vector<std::string>& FakeToolFolder::systemToolNames() {
    static const std::vector<std::string> names = {"taskkill", "tasklist", "schtasks", "reg",
                                                   "WindowsPowerShell/v1.0/powershell"};
    return names;
}

FakeToolFolder::FakeToolFolder() {
    // Without a temporary folder nothing is copied and valid_ stays false.
    if (!tmp_.isValid()) return;
    valid_ = QDir().mkpath(q(controlDir())) && QDir().mkpath(q(systemDir()));
    // The && skips the remaining copies after the first failure, and valid_ cannot turn true
    // again.
    for (const auto& n : runnerToolNames()) valid_ = valid_ && placeCopy(q(toolPath(n)));
    for (const auto& n : systemToolNames()) {
#ifdef _WIN32
        const std::string name = n + ".exe";
#else
        const std::string& name = n;
#endif
        valid_ = valid_ && placeCopy(q(systemDir() + "/" + name));
    }
}

FakeToolFolder::~FakeToolFolder() {
    // Done only if this object made the setting, so a folder never used that way leaves another
    // one's setting alone.
    if (ownsSystemFolder_) qx::setSystemFolderForTests("");
}

std::string FakeToolFolder::runnerDir() const { return tmp_.path().toStdString() + "/runner"; }
std::string FakeToolFolder::systemDir() const { return runnerDir() + "/system32"; }
std::string FakeToolFolder::controlDir() const { return runnerDir() + "/fake-control"; }
std::string FakeToolFolder::toolPath(const std::string& fileName) const { return runnerDir() + "/" + fileName; }
std::string FakeToolFolder::file(const std::string& name) const { return controlDir() + "/" + name; }

void FakeToolFolder::useAsSystemFolder() {
    qx::setSystemFolderForTests(systemDir());
    ownsSystemFolder_ = true;
}

// The replaced key moves to the end. With "a=1" and "b=2" in the file, setting a to 3 leaves "b=2"
// and then "a=3".
void FakeToolFolder::script(const std::string& tool, const std::string& key, const std::string& value) {
    const QString path = q(file(tool + ".conf"));
    QList<QByteArray> lines = readAll(path).split('\n');
    // The "=" belongs to the prefix, so replacing "exit" does not remove a line for "exitcode".
    const QByteArray prefix = QByteArray::fromStdString(key) + "=";
    lines.removeIf([&](const QByteArray& l) { return l.isEmpty() || l.startsWith(prefix); });
    lines.append(prefix + QByteArray::fromStdString(value));
    writeAll(path, lines.join('\n') + "\n");
}

void FakeToolFolder::clearScript(const std::string& tool) { QFile::remove(q(file(tool + ".conf"))); }

// Calls come back in file order. A line that does not parse is not skipped; it yields a FakeCall
// with empty text and zero numbers.
std::vector<FakeCall> FakeToolFolder::calls() const {
    std::vector<FakeCall> out;
    for (const QByteArray& line : readAll(q(file("calls.jsonl"))).split('\n')) {
        if (line.trimmed().isEmpty()) continue;
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        FakeCall c;
        c.tool = o.value("tool").toString().toStdString();
        for (const auto& a : o.value("args").toArray()) c.args.push_back(a.toString().toStdString());
        c.pid = o.value("pid").toInteger();
        c.ms = o.value("ms").toInteger();
        out.push_back(std::move(c));
    }
    return out;
}

std::vector<FakeCall> FakeToolFolder::callsOf(const std::string& tool) const {
    auto all = calls();
    std::erase_if(all, [&](const FakeCall& c) { return c.tool != tool; });
    return all;
}

// Arguments are joined without quoting, so one argument "a b" looks the same as two; use calls()
// where that matters.
std::vector<std::string> FakeToolFolder::callLines() const {
    std::vector<std::string> out;
    for (const auto& c : calls()) {
        std::string l = c.tool;
        for (const auto& a : c.args) l += " " + a;
        out.push_back(std::move(l));
    }
    return out;
}

void FakeToolFolder::clearCalls() { QFile::remove(q(file("calls.jsonl"))); }

int FakeToolFolder::count(const std::string& tool) const {
    return readAll(q(file(tool + ".count"))).trimmed().toInt();
}

// The marker's existence alone decides, even if the file is empty.
bool FakeToolFolder::installed(const std::string& tool) const {
    return QFileInfo::exists(q(file("installed-" + tool)));
}

std::string FakeToolFolder::installedConfigPath(const std::string& tool) const {
    return readAll(q(file("installed-" + tool))).trimmed().toStdString();
}

// The added newline is trimmed off again by installedConfigPath.
void FakeToolFolder::setInstalled(const std::string& tool, const std::string& configPath) {
    writeAll(q(file("installed-" + tool)), QByteArray::fromStdString(configPath + "\n"));
}

// Unlike the marker, this text is returned untrimmed, so comparisons must allow for its final
// newline.
std::string FakeToolFolder::lastConfig(const std::string& tool) const {
    return readAll(q(file("last-config-" + tool))).toStdString();
}

}  // namespace qx::sim
