// Stand-in for yt-dlp and ffmpeg in the downloader's tests, chosen by its file
// name ("yt-dlp..." or "ffmpeg...") or by mode= in its script. Every call is
// appended to "<program>.calls" (arguments separated by 0x1F, a line feed inside
// an argument written as 0x1E), its temporary folders (TEMP, TMP, TMPDIR) to
// "<program>.env" and its process id to "<program>.pids"; behaviour comes
// from "<program>.conf", key=value lines. "key@TEXT=value" sets key only for a
// call with an argument that contains TEXT (later lines win):
//   exit=N          exit code (default 0)
//   bytes=N         size of the file written (default 20000; 0 writes none)
//   hang=1          after writing, wait until killed
//   fail_on=A,B     when an argument contains A or B: exit 1 and write nothing
//   grow_ms=N       ffmpeg: write the file in 10 pieces, N ms apart
//   unpack=1        make a folder in the temporary folder first and remove it
//                   at its own end, as a one-file bundle does (a kill leaves it)
//   child=1         ffmpeg: start itself as a child that waits until killed
//   yt-dlp:
//   ext=mp4         extension put for %(ext)s in the -o template
//   progress=a,b,c  percentages printed as "[download]  a% ..." lines
//   merge=1         print the "Merging formats into" line instead of Destination
//   noise=N         print N bytes to standard error first
//   write_as=NAME   write this file name in the output folder instead
//   say=TEXT        print this line too (after the Destination line)
//   pieces=A,B      write "<name>.A", "<name>.B" beside the output first (kept)
//   wait_ms=N       then wait N ms before the result
//   run_ffmpeg=1    run the --ffmpeg-location program on a piece first and
//                   wait for it
// yt-dlp writes its lines as the real one does: on Windows in the ANSI code
// page, dropping letters it lacks, unless "--encoding utf-8" is given; else UTF-8.
// Plain standard C++ (and Win32 on Windows).
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
std::wstring wide(const std::string& utf8) {
    if (utf8.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), w.data(), n);
    return w;
}
std::string utf8(const std::wstring& w) {
    if (w.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}
fs::path pathOf(const std::string& s) { return fs::path(wide(s)); }
std::string textOf(const fs::path& p) { return utf8(p.wstring()); }
std::string envText(const char* name) {
    wchar_t buf[32768];
    const DWORD n = GetEnvironmentVariableW(wide(name).c_str(), buf, 32768);
    return n > 0 && n < 32768 ? utf8(std::wstring(buf, n)) : std::string();
}
long ownPid() { return static_cast<long>(GetCurrentProcessId()); }
#else
fs::path pathOf(const std::string& s) { return fs::path(s); }
std::string textOf(const fs::path& p) { return p.string(); }
std::string envText(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}
long ownPid() { return static_cast<long>(getpid()); }
#endif

// The program with args, waited for; its exit code (-1 when it did not start).
int runAndWait(const std::string& program, const std::vector<std::string>& args) {
#ifdef _WIN32
    std::wstring line = L"\"" + wide(program) + L"\"";
    for (const auto& a : args) line += L" \"" + wide(a) + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(wide(program).c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return -1;
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return static_cast<int>(code);
#else
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

using Conf = std::map<std::string, std::string>;

Conf readConf(const fs::path& path, const std::vector<std::string>& args) {
    Conf m;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = line.substr(0, eq);
        if (const auto at = key.find('@'); at != std::string::npos) {
            const std::string needle = key.substr(at + 1);
            bool hit = false;
            for (const auto& a : args) hit = hit || a.find(needle) != std::string::npos;
            if (!hit) continue;
            key = key.substr(0, at);
        }
        m[key] = line.substr(eq + 1);
    }
    return m;
}

std::int64_t num(const Conf& c, const std::string& key, std::int64_t def) {
    auto it = c.find(key);
    return it == c.end() || it->second.empty() ? def : std::stoll(it->second);
}

std::string text(const Conf& c, const std::string& key, const std::string& def) {
    auto it = c.find(key);
    return it == c.end() ? def : it->second;
}

std::vector<std::string> list(const Conf& c, const std::string& key) {
    std::vector<std::string> out;
    std::stringstream in(text(c, key, ""));
    for (std::string part; std::getline(in, part, ',');)
        if (!part.empty()) out.push_back(part);
    return out;
}

void writeFile(const fs::path& path, std::int64_t bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::string block(65536, 'v');
    while (bytes > 0) {
        const auto n = static_cast<std::streamsize>(std::min<std::int64_t>(bytes, 65536));
        out.write(block.data(), n);
        bytes -= n;
    }
}

void appendLine(const fs::path& path, const std::string& line) {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << line << "\n";
}

[[noreturn]] void hangForever() {
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

// A one-file bundle's unpack folder in the temporary folder; removed at a normal end.
struct Unpacked {
    fs::path dir;
    explicit Unpacked(bool on) {
        std::string temp = envText("TMP");
        if (temp.empty()) temp = envText("TMPDIR");
        if (!on || temp.empty()) return;
        dir = pathOf(temp) / ("_MEI" + std::to_string(ownPid()));
        std::error_code ec;
        fs::create_directories(dir, ec);
        writeFile(dir / "python.dll", 4096);
    }
    ~Unpacked() {
        std::error_code ec;
        if (!dir.empty()) fs::remove_all(dir, ec);
    }
};

std::string fillTemplate(std::string t, const std::string& ext) {
    const std::string field = "%(ext)s";
    if (auto p = t.rfind(field); p != std::string::npos) t.replace(p, field.size(), ext);
    std::string out;
    for (std::size_t i = 0; i < t.size(); ++i) {
        out += t[i];
        if (t[i] == '%' && i + 1 < t.size() && t[i + 1] == '%') ++i;
    }
    return out;
}

// A line to standard output as yt-dlp writes it.
void say(const std::string& line, const std::string& encoding) {
    std::string bytes = line + "\n";
#ifdef _WIN32
    if (encoding != "utf-8") {
        // The code page's encoder with errors ignored: a letter it lacks is dropped.
        bytes.clear();
        for (wchar_t c : wide(line + "\n")) {
            char buf[8];
            BOOL lossy = FALSE;
            const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, &c, 1, buf, sizeof buf, nullptr, &lossy);
            if (n > 0 && !lossy) bytes.append(buf, static_cast<std::size_t>(n));
        }
    }
#else
    (void)encoding;
#endif
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    std::fflush(stdout);
}

std::string argAfter(const std::vector<std::string>& args, const std::string& flag) {
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == flag) return args[i + 1];
    return "";
}

int ytDlp(const Conf& conf, const std::vector<std::string>& args) {
    const std::string tmpl = argAfter(args, "-o");
    const std::string encoding = argAfter(args, "--encoding");
    if (const auto noise = num(conf, "noise", 0); noise > 0) {
        std::string junk(static_cast<std::size_t>(noise), 'e');
        std::fwrite(junk.data(), 1, junk.size(), stderr);
    }
    for (const auto& p : list(conf, "progress")) say("[download]  " + p + "% of ~1.00MiB at 1.00MiB/s ETA 00:01", encoding);
    // The output without its extension: "<folder>/<name>".
    std::string stem = fillTemplate(tmpl, "");
    if (!stem.empty() && stem.back() == '.') stem.pop_back();
    for (const auto& piece : list(conf, "pieces")) writeFile(pathOf(stem + "." + piece), 1000);
    if (num(conf, "run_ffmpeg", 0)) {
        const std::string ffmpeg = argAfter(args, "--ffmpeg-location");
        say("[download] Destination: " + stem + ".f1.mp4", encoding);
        runAndWait(ffmpeg, {"-i", args.empty() ? "" : args.back(), stem + ".f1.mp4"});
    }
    if (const auto wait = num(conf, "wait_ms", 0); wait > 0) std::this_thread::sleep_for(std::chrono::milliseconds(wait));
    std::string out = fillTemplate(tmpl, text(conf, "ext", "mp4"));
    if (const auto as = text(conf, "write_as", ""); !as.empty()) out = textOf(pathOf(out).parent_path() / pathOf(as));
    if (num(conf, "merge", 0))
        say("[Merger] Merging formats into \"" + out + "\"", encoding);
    else
        say("[download] Destination: " + out, encoding);
    if (const auto line = text(conf, "say", ""); !line.empty()) say(line, encoding);
    if (const auto bytes = num(conf, "bytes", 20000); bytes > 0 && !tmpl.empty()) writeFile(pathOf(out), bytes);
    if (num(conf, "hang", 0)) hangForever();
    return static_cast<int>(num(conf, "exit", 0));
}

int ffmpeg(const std::string& self, const Conf& conf, const std::vector<std::string>& args) {
    const std::string out = args.empty() ? std::string() : args.back();
    const auto bytes = num(conf, "bytes", 20000);
    const auto growMs = num(conf, "grow_ms", 0);
    std::fprintf(stderr, "ffmpeg version fake\nframe=    1 fps=0.0\rframe=    2 fps=0.0\r");
    if (num(conf, "child", 0)) {
        std::thread([self] { runAndWait(self, {"--child"}); }).detach();
    }
    if (bytes > 0 && !out.empty()) {
        if (growMs > 0) {
            for (int i = 1; i <= 10; ++i) {
                writeFile(pathOf(out), bytes * i / 10);
                std::this_thread::sleep_for(std::chrono::milliseconds(growMs));
            }
        } else {
            writeFile(pathOf(out), bytes);
        }
    }
    std::fprintf(stderr, "%s\n", text(conf, "last_line", "video:1kB audio:1kB").c_str());
    std::fflush(stderr);
    if (num(conf, "hang", 0)) hangForever();
    return static_cast<int>(num(conf, "exit", 0));
}

int run(const std::string& self, const std::vector<std::string>& args) {
    const fs::path me = pathOf(self);
    appendLine(fs::path(me.native() + fs::path(".pids").native()), std::to_string(ownPid()));
    // A child started by ffmpeg: it only waits, as a helper of the real one would.
    if (args.size() == 1 && args[0] == "--child") hangForever();
    {
        // One line per call: line breaks inside an argument are written as 0x1E.
        std::string line;
        for (std::size_t i = 0; i < args.size(); ++i) {
            std::string a = args[i];
            for (auto& c : a)
                if (c == '\n') c = '\x1e';
            line += (i ? "\x1f" : "") + a;
        }
        appendLine(fs::path(me.native() + fs::path(".calls").native()), line);
        appendLine(fs::path(me.native() + fs::path(".env").native()),
                   envText("TEMP") + "\x1f" + envText("TMP") + "\x1f" + envText("TMPDIR"));
    }
    const auto conf = readConf(fs::path(me.native() + fs::path(".conf").native()), args);
    for (const auto& part : list(conf, "fail_on"))
        for (const auto& a : args)
            if (a.find(part) != std::string::npos) return 1;
    const Unpacked unpacked(num(conf, "unpack", 0) != 0);
    const std::string name = textOf(me.filename());
    const std::string mode = text(conf, "mode", name.find("yt-dlp") != std::string::npos ? "ytdlp" : "ffmpeg");
    return mode == "ytdlp" ? ytDlp(conf, args) : ffmpeg(self, conf, args);
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(utf8(argv[i]));
    // The program's own path, whatever the command line called it.
    wchar_t self[32768];
    const DWORD n = GetModuleFileNameW(nullptr, self, 32768);
    return run(utf8(std::wstring(self, n)), args);
}
#else
int main(int argc, char** argv) { return run(argv[0], std::vector<std::string>(argv + 1, argv + argc)); }
#endif
