// Stand-in for the tunnel programs and system tools, chosen by its own file name
// (wireguard, amneziawg, wg, awg, sing-box, taskkill, tasklist, schtasks, reg,
// powershell, tar). Every call is appended to <control>/calls.jsonl; behaviour comes
// from <control>/<tool>.conf. Plain standard C++ so it can be cross-compiled.
//
// Control folder: $QX_FAKE_CONTROL, else the nearest "fake-control" folder in the
// program's folder or one of its parents, else "<program folder>/fake-control".
//
// <tool>.conf holds key=value lines ('#' starts a comment). A key may carry the
// first argument as prefix ("/installtunnelservice.exit=1"), which wins over the
// plain key. Values of stdout/stderr understand \n, \t and \\.
//   exit=N             exit code (default 0, or the tool's own default)
//   stdout=TEXT        replaces the tool's own output
//   stderr=TEXT
//   delay_ms=N         wait before acting
//   hang=1             never end (until killed)
//   crash=1            end abnormally (abort)
//   handshake_after=N  wg/awg: the first N calls report handshake 0, later ones now
//   handshake_value=N  wg/awg: the time to report instead of now
//   require_installed=0  wg/awg: answer even when no tunnel service is installed
//   exit_after_ms=N    sing-box: end by itself after N ms (with code exit)
// sing-box also serves the document's "http" inbound (127.0.0.1, its port and
// user) as a proxy: 407 with Basic realm "sing-box" unless the credentials
// match; then CONNECT to a probe-rule domain is tunnelled to 127.0.0.1 at the
// port asked for, and a GET in absolute form is answered with a status. Each
// request goes to <control>/proxy.jsonl. A port it cannot bind ends it (exit 1).
//   proxy_realm=TEXT   realm to ask for instead of "sing-box"
//   probe_status=N     status of a GET through the proxy (default 204)
//   upstream_port=N    tunnel CONNECT to 127.0.0.1:N instead
// schtasks /create keeps a copy of the file it was given after /xml as
// <control>/last-config-schtasks (exit 1 when it cannot be read).
// tar lists (-tf ARCHIVE) or unpacks (-xf ARCHIVE [-C FOLDER]) a zip archive
// stored without compression, names taken against its working folder; it exits 1
// with bsdtar's words when it cannot open the archive or the folder.
// <control>/<tool>.count counts the calls of each tool.
// On Windows the arguments arrive as UTF-16 (wmain) and are logged as UTF-8.
// There the tools write as the real ones do: schtasks and powershell in the
// console's output code page (a letter it lacks becomes '?'; powershell writes
// UTF-8 once its -Command sets [Console]::OutputEncoding to a UTF-8 encoding
// before anything else), the scripted text being the letters meant (UTF-8);
// tar reads its arguments in the ANSI code page, as Windows' tar.exe does (a
// letter the page lacks becomes its nearest letter or '?').
#include "FakeProxy.h"
#include "JsonText.h"
#include "StoredZip.h"
#include "base/text/AsciiCase.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include "platform/win/common/Utf16.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;
using qx::fake::jsonString;

namespace {

const char* kFakePeerKey = "fakePeerPublicKeyAAAAAAAAAAAAAAAAAAAAAAAAAA=";

std::int64_t nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::int64_t ownPid() {
#ifdef _WIN32
    return static_cast<std::int64_t>(GetCurrentProcessId());
#else
    return static_cast<std::int64_t>(getpid());
#endif
}

std::string unescape(const std::string& v) {
    std::string out;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i] == '\\' && i + 1 < v.size()) {
            const char n = v[++i];
            if (n == 'n') out += '\n';
            else if (n == 't') out += '\t';
            else if (n == 'r') out += '\r';
            else out += n;
        } else {
            out += v[i];
        }
    }
    return out;
}

// A path given as UTF-8 text (an argument); on Windows a narrow path would be read in the ANSI code page.
fs::path fromUtf8(const std::string& s) { return fs::path(std::u8string(s.begin(), s.end())); }

FILE* openAppend(const fs::path& p) {
#ifdef _WIN32
    return _wfopen(p.c_str(), L"ab");
#else
    return std::fopen(p.c_str(), "ab");
#endif
}

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void writeFile(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
}

fs::path controlFolder(const fs::path& exeDir) {
#ifdef _WIN32
    // The wide form: the narrow one is the ANSI code page's, which loses letters.
    if (const wchar_t* env = _wgetenv(L"QX_FAKE_CONTROL"); env && *env) return fs::path(env);
#else
    if (const char* env = std::getenv("QX_FAKE_CONTROL"); env && *env) return fs::path(env);
#endif
    std::error_code ec;
    for (fs::path d = exeDir; !d.empty(); d = d.parent_path()) {
        if (fs::is_directory(d / "fake-control", ec)) return d / "fake-control";
        if (d == d.parent_path()) break;
    }
    return exeDir / "fake-control";
}

class Script {
public:
    Script(const fs::path& file, std::string firstArg) : prefix_(std::move(firstArg)) {
        std::ifstream in(file);
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.empty() || line[0] == '#') continue;
            const auto eq = line.find('=');
            if (eq == std::string::npos) continue;
            values_[line.substr(0, eq)] = line.substr(eq + 1);
        }
    }
    std::optional<std::string> get(const std::string& key) const {
        if (!prefix_.empty()) {
            auto it = values_.find(prefix_ + "." + key);
            if (it != values_.end()) return it->second;
        }
        auto it = values_.find(key);
        if (it != values_.end()) return it->second;
        return std::nullopt;
    }
    std::int64_t num(const std::string& key, std::int64_t def) const {
        auto v = get(key);
        if (!v) return def;
        try {
            return std::stoll(*v);
        } catch (...) {
            return def;
        }
    }

private:
    std::string prefix_;
    std::map<std::string, std::string> values_;
};

struct Outcome {
    int exit = 0;
    std::string out;
    std::string err;
};

void sleepMs(std::int64_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

[[noreturn]] void hangForever() {
    for (;;) sleepMs(100);
}

std::int64_t bumpCounter(const fs::path& control, const std::string& tool) {
    const fs::path f = control / (tool + ".count");
    std::int64_t n = 0;
    try {
        n = std::stoll(readFile(f));
    } catch (...) {
        n = 0;
    }
    ++n;
    writeFile(f, std::to_string(n));
    return n;
}

void logCall(const fs::path& control, const std::string& tool, const std::vector<std::string>& args) {
    std::string line = "{\"tool\":" + jsonString(tool) + ",\"args\":[";
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i) line += ",";
        line += jsonString(args[i]);
    }
    line += "],\"pid\":" + std::to_string(ownPid()) + ",\"ms\":" + std::to_string(nowMs()) + "}\n";
    // One write per line so concurrent callers do not interleave.
    if (FILE* f = openAppend(control / "calls.jsonl")) {
        std::fwrite(line.data(), 1, line.size(), f);
        std::fclose(f);
    }
}

// ---- process table of the fake engine ----

bool alive(std::int64_t pid) {
#ifdef _WIN32
    HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (!h) return false;
    DWORD code = 0;
    const bool running = GetExitCodeProcess(h, &code) && code == STILL_ACTIVE;
    CloseHandle(h);
    return running;
#else
    if (pid <= 0 || ::kill(static_cast<pid_t>(pid), 0) != 0) return false;
    // A killed child that its parent has not reaped yet is a zombie, not running.
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    return !(close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z');
#endif
}

void killPid(std::int64_t pid) {
#ifdef _WIN32
    if (HANDLE h = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid))) {
        TerminateProcess(h, 1);
        CloseHandle(h);
    }
#else
    ::kill(static_cast<pid_t>(pid), SIGKILL);
#endif
}

std::vector<std::int64_t> livingEngines(const fs::path& control) {
    std::vector<std::int64_t> out;
    std::istringstream in(readFile(control / "sing-box.pids"));
    std::int64_t pid;
    while (in >> pid)
        if (alive(pid)) out.push_back(pid);
    return out;
}

// ---- the tools ----

std::string argAfter(const std::vector<std::string>& args, const std::string& flag) {
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
        if (qx::ascii::lower(args[i]) == qx::ascii::lower(flag)) return args[i + 1];
    return {};
}

Outcome tunnelTool(const fs::path& control, const std::string& tool, const std::vector<std::string>& args) {
    const fs::path marker = control / ("installed-" + tool);
    const std::string verb = args.empty() ? "" : qx::ascii::lower(args[0]);
    if (verb == "/installtunnelservice" && args.size() >= 2) {
        std::error_code ec;
        if (!fs::is_regular_file(fromUtf8(args[1]), ec))
            return {1, "", "Unable to read configuration file: " + args[1] + "\n"};
        writeFile(marker, args[1] + "\n");
        writeFile(control / ("last-config-" + tool), readFile(fromUtf8(args[1])));
        return {};
    }
    if (verb == "/uninstalltunnelservice" && args.size() >= 2) {
        std::error_code ec;
        if (!fs::remove(marker, ec)) return {1, "", "The specified service does not exist as an installed service.\n"};
        return {};
    }
    return {1, "", "Usage: " + tool + " /installtunnelservice CONFIG | /uninstalltunnelservice NAME\n"};
}

Outcome handshakeTool(const fs::path& control, const Script& script, std::int64_t count) {
    std::error_code ec;
    const bool installed = fs::exists(control / "installed-wireguard", ec) || fs::exists(control / "installed-amneziawg", ec);
    if (!installed && script.num("require_installed", 1) != 0)
        return {1, "", "Unable to access interface: No such file or directory\n"};
    std::int64_t ts = 0;
    const std::int64_t after = script.num("handshake_after", 0);
    if (count > after) ts = script.num("handshake_value", nowMs() / 1000);
    return {0, std::string(kFakePeerKey) + "\t" + std::to_string(ts) + "\n", ""};
}

Outcome engine(const fs::path& control, const Script& script, const std::vector<std::string>& args) {
    const std::string cfg = argAfter(args, "-c");
    std::error_code ec;
    if (args.empty() || qx::ascii::lower(args[0]) != "run" || cfg.empty() || !fs::is_regular_file(fromUtf8(cfg), ec))
        return {1, "", "FATAL[0000] read config: open " + cfg + ": no such file or directory\n"};
    const std::string text = readFile(fromUtf8(cfg));
    writeFile(control / "last-config-sing-box", text);
    // A byte order mark is not part of JSON text: refused like any other stray byte.
    const bool bom = text.rfind("\xEF\xBB\xBF", 0) == 0;
    const nlohmann::json doc = bom ? nlohmann::json(nlohmann::json::value_t::discarded)
                                   : nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded()) return {1, "", "FATAL[0000] decode config at " + cfg + ": malformed JSON\n"};
    std::string why;
    if (const auto inbound = qx::fake::proxyInboundOf(doc, &why)) {
        qx::fake::ProxyBehaviour b;
        if (auto realm = script.get("proxy_realm")) b.realm = *realm;
        b.probeStatus = static_cast<int>(script.num("probe_status", 204));
        b.upstreamPort = static_cast<int>(script.num("upstream_port", 0));
        if (!qx::fake::serveProxy(*inbound, b, control, &why))
            return {1, "", "FATAL[0000] start service: start inbound/http[probe-in]: " + why + "\n"};
    }
    if (FILE* f = openAppend(control / "sing-box.pids")) {
        const std::string line = std::to_string(ownPid()) + "\n";
        std::fwrite(line.data(), 1, line.size(), f);
        std::fclose(f);
    }
    const std::int64_t until = script.num("exit_after_ms", -1);
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        sleepMs(20);
        if (until >= 0 && std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(until)) break;
    }
    return {static_cast<int>(script.num("exit", 0)), "", ""};
}

Outcome taskkill(const fs::path& control, const std::vector<std::string>& args) {
    const std::string image = qx::ascii::lower(argAfter(args, "/IM"));
    if (image != "sing-box.exe") return {128, "", "ERROR: The process \"" + image + "\" not found.\n"};
    const auto pids = livingEngines(control);
    for (auto pid : pids) killPid(pid);
    std::error_code ec;
    fs::remove(control / "sing-box.pids", ec);
    if (pids.empty()) return {128, "", "ERROR: The process \"sing-box.exe\" not found.\n"};
    std::string out;
    for (auto pid : pids)
        out += "SUCCESS: The process \"sing-box.exe\" with PID " + std::to_string(pid) + " has been terminated.\n";
    return {0, out, ""};
}

Outcome schtasks(const fs::path& control, const std::vector<std::string>& args) {
    if (args.empty() || qx::ascii::lower(args[0]) != "/create") return {};
    const std::string file = argAfter(args, "/xml");
    std::error_code ec;
    if (file.empty() || !fs::is_regular_file(fromUtf8(file), ec))
        return {1, "", "ERROR: The system cannot find the file specified.\n"};
    writeFile(control / "last-config-schtasks", readFile(fromUtf8(file)));
    return {0, "SUCCESS: The scheduled task has been created.\n", ""};
}

Outcome tasklist(const fs::path& control, const std::vector<std::string>& args) {
    const std::string filter = qx::ascii::lower(argAfter(args, "/FI"));
    const auto pids = filter.find("sing-box.exe") != std::string::npos ? livingEngines(control) : std::vector<std::int64_t>{};
    if (pids.empty()) return {0, "INFO: No tasks are running which match the specified criteria.\n", ""};
    std::string out;
    for (auto pid : pids) out += "sing-box.exe                 " + std::to_string(pid) + " Console                    1     20,000 K\n";
    return {0, out, ""};
}

// tar as Windows' tar.exe (bsdtar) runs it on a zip archive.
Outcome tar(const std::vector<std::string>& args) {
    std::string mode, archive, folder;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "-C" && i + 1 < args.size()) folder = args[++i];
        else if (args[i].size() >= 2 && args[i][0] == '-' && mode.empty()) {
            mode = args[i].substr(1);
            if (mode.find('f') != std::string::npos && i + 1 < args.size()) archive = args[++i];
        }
    }
    const bool list = mode.find('t') != std::string::npos, extract = mode.find('x') != std::string::npos;
    if (list == extract || archive.empty()) return {1, "", "tar: Must specify one of -c, -r, -t, -u, -x\n"};
    std::error_code ec;
    const fs::path archivePath = fromUtf8(archive);
    if (!fs::is_regular_file(archivePath, ec))
        return {1, "", "tar: Error opening archive: Failed to open '" + archive + "'\n"};
    const auto entries = qx::fake::readStoredZip(readFile(archivePath));
    if (!entries) return {1, "", "tar: Error opening archive: Unrecognized archive format\n"};
    std::string out;
    if (list) {
        for (const auto& e : *entries) out += e.first + "\n";
        return {0, out, ""};
    }
    const fs::path into = folder.empty() ? fs::path(".") : fromUtf8(folder);
    if (!fs::is_directory(into, ec)) return {1, "", "tar: could not chdir to '" + folder + "'\n"};
    for (const auto& [name, data] : *entries) {
        const fs::path rel = fromUtf8(name);
        bool dotdot = false;
        for (const auto& part : rel) dotdot = dotdot || part == "..";
        if (rel.is_absolute() || rel.has_root_name() || rel.has_root_directory() || dotdot)
            return {1, "", "tar: " + name + ": Path contains '..'\n"};
        if (!name.empty() && name.back() == '/') {
            fs::create_directories(into / rel, ec);
            continue;
        }
        fs::create_directories((into / rel).parent_path(), ec);
        writeFile(into / rel, data);
    }
    return {0, "", ""};
}

#ifdef _WIN32
// The bytes of a text written in the given code page.
std::string inCodePage(const std::string& utf8, UINT page) {
    if (page == CP_UTF8) return utf8;
    const std::wstring w = qx::win::widen(utf8);
    if (w.empty()) return {};
    const int n = WideCharToMultiByte(page, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    WideCharToMultiByte(page, 0, w.data(), static_cast<int>(w.size()), bytes.data(), n, nullptr, nullptr);
    return bytes;
}

// A text as a program reading it in the given code page sees it, back as UTF-8.
std::string throughCodePage(const std::string& utf8, UINT page) {
    return qx::win::codePageToUtf8(inCodePage(utf8, page), page);
}

UINT consoleOutputPage() {
    const UINT page = GetConsoleOutputCP();
    return page ? page : GetOEMCP();
}

// Whether powershell's -Command sets the console's output encoding to UTF-8
// before it writes anything.
bool commandAsksForUtf8(const std::vector<std::string>& args) {
    std::string command;
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
        if (qx::ascii::lower(args[i]) == "-command") command = qx::ascii::lower(args[i + 1]);
    const std::string key = "[console]::outputencoding";
    const auto at = command.find(key);
    if (at == std::string::npos) return false;
    const auto end = command.find(';', at);
    const std::string statement = command.substr(at + key.size(), end == std::string::npos ? std::string::npos : end - at - key.size());
    const std::string before = command.substr(0, at);
    const bool first = before.find_first_not_of(" \t\r\n") == std::string::npos;
    return first && statement.find('=') != std::string::npos && statement.find("utf8") != std::string::npos;
}

#endif

}  // namespace

static int run(const fs::path& self, const std::vector<std::string>& args) {
    const fs::path exeDir = self.parent_path();
    std::string tool = qx::ascii::lower(self.filename().string());
    if (tool.size() > 4 && tool.compare(tool.size() - 4, 4, ".exe") == 0) tool.resize(tool.size() - 4);

    const fs::path control = controlFolder(exeDir);
    std::error_code ec;
    fs::create_directories(control, ec);
    logCall(control, tool, args);
    std::vector<std::string> seen = args;
#ifdef _WIN32
    if (tool == "tar")
        for (auto& a : seen) a = throughCodePage(a, CP_ACP);
#endif
    const std::int64_t count = bumpCounter(control, tool);
    const Script script(control / (tool + ".conf"), args.empty() ? "" : args[0]);

    if (auto d = script.num("delay_ms", 0); d > 0) sleepMs(d);
    if (script.num("hang", 0) != 0) hangForever();
    if (script.num("crash", 0) != 0) std::abort();

    Outcome o;
    if (tool == "wireguard" || tool == "amneziawg") o = tunnelTool(control, tool, args);
    else if (tool == "wg" || tool == "awg") o = handshakeTool(control, script, count);
    else if (tool == "sing-box") o = engine(control, script, args);
    else if (tool == "taskkill") o = taskkill(control, args);
    else if (tool == "tasklist") o = tasklist(control, args);
    else if (tool == "schtasks") o = schtasks(control, args);
    else if (tool == "tar") o = tar(seen);
    // reg, powershell and any other name: only the script speaks.

    if (auto v = script.get("stdout")) o.out = unescape(*v);
    if (auto v = script.get("stderr")) o.err = unescape(*v);
#ifdef _WIN32
    if (tool == "schtasks" || (tool == "powershell" && !commandAsksForUtf8(args))) {
        o.out = inCodePage(o.out, consoleOutputPage());
        o.err = inCodePage(o.err, consoleOutputPage());
    }
#endif
    if (script.get("exit") && tool != "sing-box") o.exit = static_cast<int>(script.num("exit", 0));
    std::fwrite(o.out.data(), 1, o.out.size(), stdout);
    std::fwrite(o.err.data(), 1, o.err.size(), stderr);
    std::fflush(stdout);
    std::fflush(stderr);
    // The engine's proxy threads may still be inside a call: end without teardown.
    if (tool == "sing-box") std::_Exit(o.exit);
    return o.exit;
}

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
    // The scripted answers go out byte for byte, as a real tool's do (no \n to \r\n).
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(qx::win::narrow(argv[i]));
    return run(fs::path(self), args);
}
#else
int main(int argc, char** argv) {
    std::error_code ec;
    return run(fs::absolute(fs::path(argv[0]), ec), std::vector<std::string>(argv + 1, argv + argc));
}
#endif
