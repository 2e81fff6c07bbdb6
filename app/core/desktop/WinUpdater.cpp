#include "app/core/desktop/WinUpdater.h"

#include "app/core/desktop/UpdateSignature.h"
#include "app/core/util/Random.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <typeinfo>

namespace qx {

namespace {

std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
    std::size_t at = 0;
    while ((at = s.find(from, at)) != std::string::npos) {
        s.replace(at, from.size(), to);
        at += to.size();
    }
    return s;
}

// Inside a VBScript string literal a quote is doubled.
std::string vbs(const std::string& s) { return replaceAll(s, "\"", "\"\""); }
// Inside a WQL string literal in single quotes, backslash and quote are escaped.
std::string wql(const std::string& s) { return replaceAll(replaceAll(s, "\\", "\\\\"), "'", "\\'"); }

std::string lower(std::string s) {
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string randomHex(std::size_t bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (auto b : Random::instance().bytes(bytes)) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

std::string native(const QString& path) { return QDir::toNativeSeparators(path).toStdString(); }

// The installer. Waits for this process (by id and name, at most 60 s), stops
// the web view helpers, copies the unpacked files over the install folder
// (robocopy's codes 8 and up are failures: one more try), starts the program
// again and, only after a good copy, removes its working files.
constexpr const char* kScript =
    "' Quorvex update: wait for the old program, copy the new files in, start it again.\n"
    "Option Explicit\n"
    "Dim sh, fs, wmi, rows, waited, sys, copy, code\n"
    "Set sh = CreateObject(\"WScript.Shell\")\n"
    "Set fs = CreateObject(\"Scripting.FileSystemObject\")\n"
    "sys = sh.ExpandEnvironmentStrings(\"%SystemRoot%\") & \"\\System32\\\"\n"
    "Set wmi = GetObject(\"winmgmts:\\\\.\\root\\cimv2\")\n"
    "waited = 0\n"
    "Do\n"
    "  Set rows = wmi.ExecQuery(\"SELECT ProcessId FROM Win32_Process WHERE ProcessId=__PID__ AND Name='__EXE_WQL__'\")\n"
    "  If rows.Count = 0 Or waited >= 150 Then Exit Do\n"
    "  WScript.Sleep 400\n"
    "  waited = waited + 1\n"
    "Loop\n"
    "WScript.Sleep 300\n"
    "sh.Run \"\"\"\" & sys & \"taskkill.exe\"\" /f /im msedgewebview2.exe\", 0, True\n"
    "WScript.Sleep 300\n"
    "copy = \"\"\"\" & sys & \"robocopy.exe\"\" \"\"__EXTRACT__\"\" \"\"__INSTALL__\"\" /e /is /it /R:3 /W:2 /njh /njs /ndl /nc /ns /np\"\n"
    "code = sh.Run(copy, 0, True)\n"
    "If code >= 8 Then\n"
    "  WScript.Sleep 2000\n"
    "  code = sh.Run(copy, 0, True)\n"
    "End If\n"
    "sh.Run \"\"\"__INSTALL__\\__EXE__\"\"\", 1, False\n"
    "If code < 8 Then\n"
    "  On Error Resume Next\n"
    "  fs.DeleteFolder \"__EXTRACT__\", True\n"
    "  fs.DeleteFile \"__ZIP__\", True\n"
    "  fs.DeleteFile WScript.ScriptFullName, True\n"
    "  fs.DeleteFolder fs.GetParentFolderName(WScript.ScriptFullName), True\n"
    "End If\n";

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
    std::string s = kScript;
    s = replaceAll(std::move(s), "__EXE_WQL__", vbs(wql(p.exeName)));
    s = replaceAll(std::move(s), "__EXE__", vbs(p.exeName));
    s = replaceAll(std::move(s), "__EXTRACT__", vbs(p.extractDir));
    s = replaceAll(std::move(s), "__INSTALL__", vbs(p.installDir));
    s = replaceAll(std::move(s), "__ZIP__", vbs(p.archive));
    return replaceAll(std::move(s), "__PID__", std::to_string(p.processId));
}

std::optional<UpdateInfo> WinUpdater::parseManifest(const std::string& body, const std::string& currentVersion) {
    const auto j = nlohmann::json::parse(body, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    auto text = [&](const char* key) -> std::string {
        const auto it = j.find(key);
        if (it == j.end() || it->is_null()) return {};
        return it->is_string() ? it->get<std::string>() : it->dump();
    };
    UpdateInfo info{text("version"), text("url"), false};
    if (info.version.empty() || info.url.empty()) return std::nullopt;
    if (!_isNewer(info.version, currentVersion)) return std::nullopt;
    const auto m = j.find("mandatory");
    info.mandatory = m != j.end() && m->is_boolean() && m->get<bool>();
    return info;
}

Task<std::optional<UpdateInfo>> WinUpdater::check() {
    std::optional<UpdateInfo> none;
    try {
        const std::string url = "https://" + d_.webHost + "/downloads/quorvex-win-latest.json?t=" +
                                std::to_string(d_.clock->nowMs());
        const UpdateAnswer a = co_await d_.http->get(url, kManifestLimitMs);
        if (!a.ok || a.status != 200) co_return none;
        std::optional<UpdateInfo> info = parseManifest(a.body, d_.currentVersion);
        co_return info;
    } catch (...) {
        co_return none;
    }
}

Task<void> WinUpdater::apply(UpdateInfo info, std::function<void(double)> progress) {
    if (lower(info.url).rfind("https://", 0) != 0) throw std::runtime_error("the update address is not https");
    if (d_.publicKey.empty()) throw std::runtime_error("no key to check updates with is configured");

    // A fresh folder of a random name, only this user's: nothing in it was laid
    // there by anyone else.
    const QDir temp(QString::fromStdString(d_.tempDir));
    const QString workName = QStringLiteral("qxupdate-%1").arg(QString::fromStdString(randomHex(12)));
    if (!temp.mkdir(workName)) throw std::runtime_error("filesystem: cannot make the update folder");
    const QString work = temp.filePath(workName);
    QFile::setPermissions(work, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const std::string archive = native(QDir(work).filePath(QStringLiteral("qxupdate.zip")));
    const std::string extract = native(QDir(work).filePath(QStringLiteral("qxupdate")));
    const std::string script = native(QDir(work).filePath(QStringLiteral("qxupdate.vbs")));

    co_await d_.http->download(info.url, archive, kDownloadBeginMs, progress);

    const UpdateAnswer sig = co_await d_.http->get(info.url + ".sig", kSignatureLimitMs);
    std::string why = "no signature was published";
    if (!sig.ok || sig.status != 200 || !verifyUpdateArchive(archive, sig.body, d_.publicKey, &why)) {
        QFile::remove(QString::fromStdString(archive));
        throw std::runtime_error("the update is not genuine: " + why);
    }

    if (!QDir().mkpath(QString::fromStdString(extract))) throw std::runtime_error("filesystem: cannot make " + extract);
    ProcessSpec unpack{systemToolPath("tar"), {"-xf", archive, "-C", extract}};
    const ProcessResult tar = co_await d_.runner->run(std::move(unpack));
    if (!tar.ok()) throw std::runtime_error("unzip failed: " + (tar.err.empty() ? tar.error : tar.err));

    const std::string exeName = _basename(d_.executable);
    const std::string installDir = d_.executable.substr(0, d_.executable.size() - exeName.size() -
                                                               (exeName.size() < d_.executable.size() ? 1 : 0));
    const std::string text = installerScript({exeName, extract, installDir, archive, d_.processId});
    QSaveFile out(QString::fromStdString(script));
    if (!out.open(QIODevice::WriteOnly) ||
        out.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()) || !out.commit())
        throw std::runtime_error("filesystem: cannot write " + script);

    ProcessSpec hand{systemToolPath("wscript"), {script}};
    hand.hideWindow = false;
    auto installer = d_.runner->start(std::move(hand));  // dropping the handle leaves it running
    if (!installer || !installer->started()) throw std::runtime_error("cannot start wscript.exe");

    if (d_.flushTelemetry) co_await d_.flushTelemetry();
    co_await delay(*d_.clock, 500);
    d_.exitProcess(0);
}

std::string _lyDoCapNhat(const std::exception& error) {
    const std::string t = lower(error.what());
    auto has = [&](const char* s) { return t.find(s) != std::string::npos; };
    if (has("unzip")) return "unzip";
    if (has("timeout")) return "timeout";
    if (has("socket") || has("host lookup") || has("connection")) return "network";
    if (has("filesystem")) return "file";
    if (has("access is denied") || has("permission")) return "file";
    if (dynamic_cast<const std::runtime_error*>(&error)) return "runtime_error";
    return "exception";
}

}  // namespace qx
