#include "app/core/desktop/WinUpdater.h"

#include "app/core/desktop/UpdateSignature.h"
#include "app/core/desktop/UpdateStaging.h"
#include "app/core/i18n/Translate.h"
#include "app/core/models/JsonText.h"
#include "app/core/util/ErrorKind.h"
#include "app/core/util/Random.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>

#include <map>
#include <stdexcept>
#include <typeinfo>

namespace qx {

namespace {

// Inside a VBScript string literal a quote is doubled, and every letter outside
// ASCII is spliced in as ChrW of its UTF-16 units: the script host reads a
// script in the ANSI code page, where such a letter has no place or another
// meaning, so the script stays ASCII and means the same under every code page.
std::string vbs(const std::string& s) {
    const QString text = QString::fromStdString(replaceAll(s, "\"", "\"\""));
    std::string out;
    out.reserve(s.size());
    for (const QChar c : text) {
        if (c.unicode() < 0x80)
            out += static_cast<char>(c.unicode());
        else
            out += "\" & ChrW(" + std::to_string(c.unicode()) + ") & \"";
    }
    return out;
}
// Inside a WQL string literal in single quotes, backslash and quote are escaped.
std::string wql(const std::string& s) { return replaceAll(replaceAll(s, "\\", "\\\\"), "'", "\\'"); }

std::string native(const QString& path) { return QDir::toNativeSeparators(path).toStdString(); }

// The installer. Waits for this process (by id and name, at most 60 s), stops
// this program's own web engine helpers (never another program's), keeps a copy of the install folder, copies the unpacked
// files over it (robocopy's codes 8 and up are failures: one more try) and
// starts the new program. When the copy fails, or the new program is not
// running 3 s after it appeared (it has 30 s to appear), the kept copy goes
// back and the old program starts. The working folder goes only once the new
// program runs or the old files are back; otherwise it is the one copy left.
constexpr const char* kScript = R"vbs(' Quorvex update: wait for the old program, keep its files, copy the new ones in, start it again.
Option Explicit
Dim sh, fs, wmi, sys, waited, code, ok, p
Set sh = CreateObject("WScript.Shell")
Set fs = CreateObject("Scripting.FileSystemObject")
sys = sh.ExpandEnvironmentStrings("%SystemRoot%") & "\System32\"
Set wmi = GetObject("winmgmts:\\.\root\cimv2")

Function Robocopy(source, target, extra)
  Robocopy = sh.Run("""" & sys & "robocopy.exe"" """ & source & """ """ & target & """ /e /is /it /R:3 /W:2 /njh /njs /ndl /nc /ns /np" & extra, 0, True)
End Function

' The program as started from the install folder.
Function Installed()
  Set Installed = wmi.ExecQuery("SELECT ProcessId FROM Win32_Process WHERE Name='__EXE_WQL__' AND ExecutablePath='__INSTALL_WQL__\\__EXE_WQL__'")
End Function

Sub StartProgram()
  sh.Run """__INSTALL__\__EXE__""", 1, False
End Sub

Function NewProgramRuns()
  Dim i
  NewProgramRuns = False
  For i = 1 To 75
    If Installed().Count > 0 Then
      WScript.Sleep 3000
      NewProgramRuns = Installed().Count > 0
      Exit Function
    End If
    WScript.Sleep 400
  Next
End Function

waited = 0
Do
  If wmi.ExecQuery("SELECT ProcessId FROM Win32_Process WHERE ProcessId=__PID__ AND Name='__EXE_WQL__'").Count = 0 Or waited >= 150 Then Exit Do
  WScript.Sleep 400
  waited = waited + 1
Loop
WScript.Sleep 300
' A failed query must not stop the update.
On Error Resume Next
For Each p In wmi.ExecQuery("SELECT ProcessId FROM Win32_Process WHERE Name='QtWebEngineProcess.exe' AND ExecutablePath='__INSTALL_WQL__\\QtWebEngineProcess.exe'")
  sh.Run """" & sys & "taskkill.exe"" /f /pid " & p.ProcessId, 0, True
Next
On Error GoTo 0
WScript.Sleep 300
If Robocopy("__INSTALL__", "__WORK__\backup", " /xd ""__WORK__""") >= 8 Then
  ' Nothing was touched: the old program goes on.
  StartProgram
  On Error Resume Next
  fs.DeleteFolder "__WORK__", True
  WScript.Quit 1
End If
code = Robocopy("__EXTRACT__", "__INSTALL__", "")
If code >= 8 Then
  WScript.Sleep 2000
  code = Robocopy("__EXTRACT__", "__INSTALL__", "")
End If
ok = False
If code < 8 Then
  StartProgram
  ok = NewProgramRuns()
End If
If Not ok Then
  For Each p In Installed()
    sh.Run """" & sys & "taskkill.exe"" /f /pid " & p.ProcessId, 0, True
  Next
  code = Robocopy("__WORK__\backup", "__INSTALL__", "")
  StartProgram
  If code >= 8 Then WScript.Quit 1
End If
On Error Resume Next
fs.DeleteFolder "__WORK__", True
)vbs";

// The template with each __NAME__ replaced in one pass, so a value that happens
// to hold a placeholder's text stays as it is.
std::string fillIn(const std::string& text, const std::map<std::string, std::string>& values) {
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t open = text.find("__", at);
        if (open == std::string::npos) break;
        const std::size_t close = text.find("__", open + 2);
        if (close == std::string::npos) break;
        const auto v = values.find(text.substr(open, close + 2 - open));
        if (v == values.end()) {
            out.append(text, at, open + 2 - at);
            at = open + 2;
            continue;
        }
        out.append(text, at, open - at);
        out += v->second;
        at = close + 2;
    }
    out.append(text, at, std::string::npos);
    return out;
}

bool isHttpsUrl(const std::string& url) {
    const QUrl u(QString::fromStdString(url), QUrl::StrictMode);
    return u.isValid() && u.scheme() == QLatin1String("https") && !u.host().isEmpty();
}

constexpr const char* kWorkPrefix = "qxupdate-";
constexpr const char* kArchiveName = "qxupdate.zip";
constexpr const char* kExtractName = "qxupdate";
constexpr const char* kScriptName = "qxupdate.vbs";

// A working folder of a random name, removed again unless the installer took it
// over; a try that ends without the installer also sweeps what earlier ones left.
class WorkFolder {
public:
    explicit WorkFolder(const std::string& root) : root_(root) {
        const QDir parent(QString::fromStdString(root));
        const QString name = QString::fromLatin1(kWorkPrefix) + QString::fromStdString(Random::instance().hex(12));
        if (!parent.mkdir(name)) throw std::runtime_error("filesystem: cannot make the update folder in " + root);
        path_ = parent.filePath(name);
        QFile::setPermissions(path_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    ~WorkFolder() {
        if (kept_) return;
        QDir(path_).removeRecursively();
        WinUpdater::sweepStaleWorkFolders(root_);
    }
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;
    std::string file(const char* name) const { return native(QDir(path_).filePath(QString::fromLatin1(name))); }
    std::string path() const { return native(path_); }
    void keep() { kept_ = true; }

private:
    std::string root_;
    QString path_;
    bool kept_ = false;
};

std::vector<std::string> listArgs() { return {"-tf", kArchiveName}; }
std::vector<std::string> unpackArgs() { return {"-xf", kArchiveName, "-C", kExtractName}; }

// tar in the working folder with names relative to it: Windows' tar reads its
// arguments in the ANSI code page, where the install folder's letters may have no place.
ProcessSpec tarIn(const WorkFolder& work, std::vector<std::string> args) {
    ProcessSpec spec{systemToolPath("tar"), std::move(args)};
    spec.workingDir = work.path();
    return spec;
}

std::string unzipFailed(const ProcessResult& r) { return "unzip failed: " + (r.err.empty() ? r.error : r.err); }

}  // namespace

WinUpdater::WinUpdater(UpdaterDeps deps) : d_(std::move(deps)) {}

std::array<long long, 3> WinUpdater::_parse(const std::string& version) {
    std::array<long long, 3> out{0, 0, 0};
    std::size_t piece = 0, start = 0;
    while (piece < 3) {
        const std::size_t dot = version.find('.', start);
        const std::string part = version.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        std::string digits;
        for (char c : part)
            if (c >= '0' && c <= '9') digits.push_back(c);
        long long v = 0;
        for (char c : digits.substr(0, 18)) v = v * 10 + (c - '0');  // 18 digits cannot overflow
        out[piece++] = v;
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return out;
}

bool WinUpdater::_isNewer(const std::string& a, const std::string& b) { return _parse(a) > _parse(b); }

std::string WinUpdater::_basename(const std::string& path) {
    const auto cut = path.find_last_of("\\/");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string WinUpdater::installerScript(const InstallerPaths& p) {
    return fillIn(kScript, {
                               {"__EXE_WQL__", vbs(wql(p.exeName))},
                               {"__EXE__", vbs(p.exeName)},
                               {"__EXTRACT__", vbs(p.extractDir)},
                               {"__INSTALL_WQL__", vbs(wql(p.installDir))},
                               {"__INSTALL__", vbs(p.installDir)},
                               {"__WORK__", vbs(p.workDir)},
                               {"__PID__", std::to_string(p.processId)},
                           });
}

std::optional<UpdateStatement> WinUpdater::verifyOffer(const UpdateInfo& info, const std::string& currentVersion,
                                                       const std::string& publicKey, std::string* why) {
    auto no = [why](std::string reason) -> std::optional<UpdateStatement> {
        if (why) *why = std::move(reason);
        return std::nullopt;
    };
    if (info.version.empty() || info.url.empty()) return no("the update names no version or address");
    if (!isHttpsUrl(info.url)) return no("the update address is not https");
    if (!usableUpdateKey(publicKey)) return no("no key to check updates with is configured");
    std::string reason;
    if (!verifyStatement(info.statement, info.signature, publicKey, &reason))
        return no("the update is not genuine: " + reason);
    auto statement = UpdateStatement::parse(info.statement, &reason);
    if (!statement) return no("the update is not genuine: " + reason);
    if (statement->version != info.version)
        return no("the update is not genuine: its statement is signed for version " + statement->version);
    if (!_isNewer(statement->version, currentVersion)) return no("the update is not newer than this program");
    return statement;
}

std::optional<UpdateInfo> WinUpdater::parseManifest(const std::string& body, const std::string& currentVersion,
                                                    const std::string& publicKey) {
    const json::Json j = json::parseOutside(body);
    if (!j.is_object()) return std::nullopt;
    auto text = [&j](const char* key) {
        const json::Json* v = json::member(j, key);
        return v && v->is_string() ? v->get<std::string>() : std::string();
    };
    UpdateInfo info{json::memberText(j, "version"), json::memberText(j, "url"), json::memberIsTrue(j, "mandatory"),
                    text("statement"), text("signature")};
    if (!verifyOffer(info, currentVersion, publicKey, nullptr)) return std::nullopt;
    return info;
}

Task<std::optional<UpdateInfo>> WinUpdater::check() {
    std::optional<UpdateInfo> none;
    if (!usableUpdateKey(d_.publicKey)) co_return none;  // nothing could verify: nothing is offered
    try {
        const std::string url = "https://" + d_.webHost + "/downloads/quorvex-win-latest.json?t=" +
                                std::to_string(d_.clock->nowMs());
        const UpdateAnswer a = co_await d_.http->get(url, kManifestLimitMs);
        if (!a.ok || a.status != 200) co_return none;
        std::optional<UpdateInfo> info = parseManifest(a.body, d_.currentVersion, d_.publicKey);
        co_return info;
    } catch (...) {
        co_return none;
    }
}

Task<void> WinUpdater::apply(UpdateInfo info, std::function<void(double)> progress) {
    std::string why;
    const std::optional<UpdateStatement> statement = verifyOffer(info, d_.currentVersion, d_.publicKey, &why);
    if (!statement) throw std::runtime_error(why);
    const SignedFiles signedFiles(*statement);

    WorkFolder work(d_.workRoot);
    const std::string archive = work.file(kArchiveName);
    const std::string extract = work.file(kExtractName);
    const std::string script = work.file(kScriptName);

    // Never more than the signed archive's size: a larger answer is not it.
    const DownloadResult got = co_await d_.http->download(
        info.url, archive, kDownloadBeginMs, static_cast<std::int64_t>(statement->archiveSize), kDownloadIdleMs, progress);
    // A body that announced no length and stopped short broke off (one that did is
    // refused by the transport); a whole answer that is not the archive is not genuine.
    const auto received = static_cast<std::uint64_t>(got.received);
    if (got.status >= 200 && got.status < 300 && got.length < 0 && received < statement->archiveSize)
        throw std::runtime_error("connection: the download broke off after " + std::to_string(received) + " of " +
                                 std::to_string(statement->archiveSize) + " bytes");
    const std::optional<FileDigest> digest = digestFile(archive);
    if (!digest) throw std::runtime_error("filesystem: cannot read " + archive);
    if (digest->size != statement->archiveSize || digest->sha256 != statement->archiveSha256)
        throw std::runtime_error("the update is not genuine: the archive is not the signed one");

    // What the archive holds is held against the signed list before anything is unpacked.
    ProcessSpec list = tarIn(work, listArgs());
    const ProcessResult listed = co_await d_.runner->run(std::move(list));
    if (!listed.ok()) throw std::runtime_error(unzipFailed(listed));
    if (auto problem = signedFiles.listingProblem(listed.out)) throw std::runtime_error("the update is refused: " + *problem);

    if (!QDir().mkpath(QString::fromStdString(extract))) throw std::runtime_error("filesystem: cannot make " + extract);
    ProcessSpec unpack = tarIn(work, unpackArgs());
    const ProcessResult tar = co_await d_.runner->run(std::move(unpack));
    if (!tar.ok()) throw std::runtime_error(unzipFailed(tar));
    if (auto problem = signedFiles.stagedProblem(extract)) throw std::runtime_error("the update is refused: " + *problem);

    const std::string exeName = _basename(d_.executable);
    const std::string installDir = d_.executable.substr(0, d_.executable.size() - exeName.size() -
                                                               (exeName.size() < d_.executable.size() ? 1 : 0));
    const std::string text = installerScript({exeName, extract, installDir, work.path(), d_.processId});
    QSaveFile out(QString::fromStdString(script));
    if (!out.open(QIODevice::WriteOnly) ||
        out.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()) || !out.commit())
        throw std::runtime_error("filesystem: cannot write " + script);

    ProcessSpec hand{systemToolPath("wscript"), {script}};
    hand.hideWindow = false;
    auto installer = d_.runner->start(std::move(hand));  // dropping the handle leaves it running
    if (!installer || !installer->started()) throw std::runtime_error("cannot start wscript.exe");
    work.keep();  // the installer's from here on

    if (d_.flushTelemetry) co_await d_.flushTelemetry();
    co_await delay(*d_.clock, 500);
    // Ended this way the process leaves its icon behind, beside the new program's.
    if (d_.leaveTray) {
        try {
            co_await d_.leaveTray();
        } catch (...) {
        }
    }
    d_.exitProcess(0);
}

void WinUpdater::sweepStaleWorkFolders(const std::string& root) {
    if (root.empty()) return;
    const QDir parent(QString::fromStdString(root));
    const QFileInfoList found = parent.entryInfoList({QString::fromLatin1(kWorkPrefix) + QLatin1Char('*')},
                                                     QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QFileInfo& f : found) {
        if (f.isSymLink() || f.isJunction()) continue;  // never followed out of the install folder
        QDir folder(f.absoluteFilePath());
        // The installer's folder may hold the only copy of the old files.
        if (folder.exists(QString::fromLatin1(kScriptName))) continue;
        // An archive that cannot go is still being written by a running try.
        if (folder.exists(QString::fromLatin1(kArchiveName)) && !folder.remove(QString::fromLatin1(kArchiveName))) continue;
        folder.removeRecursively();
    }
}

std::string _lyDoCapNhat(const std::exception& error) {
    const std::string t = json::lowerAscii(error.what());
    auto has = [&](const char* s) { return t.find(s) != std::string::npos; };
    if (has("unzip")) return "unzip";
    if (has("timeout")) return "timeout";
    if (has("socket") || has("host lookup") || has("connection")) return "network";
    if (has("filesystem")) return "file";
    if (has("access is denied") || has("permission")) return "file";
    return errorKindName(error);
}

}  // namespace qx
