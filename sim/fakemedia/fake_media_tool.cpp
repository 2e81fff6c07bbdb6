// Stand-in for yt-dlp and ffmpeg in the downloader's tests, chosen by its file
// name ("yt-dlp..." or "ffmpeg...") or by mode= in its script. Every call is
// appended to "<program>.calls" (arguments separated by 0x1F, a line feed inside
// an argument written as 0x1E); behaviour comes
// from "<program>.conf", key=value lines:
//   exit=N          exit code (default 0)
//   bytes=N         size of the file written (default 20000; 0 writes none)
//   hang=1          after writing, wait until killed
//   fail_on=A,B     when an argument contains A or B: exit 1 and write nothing
//   grow_ms=N       ffmpeg: write the file in 10 pieces, N ms apart
//   yt-dlp:
//   ext=mp4         extension put for %(ext)s in the -o template
//   progress=a,b,c  percentages printed as "[download]  a% ..." lines
//   merge=1         print the "Merging formats into" line instead of Destination
//   noise=N         print N bytes to standard error first
//   write_as=NAME   write this file name in the output folder instead
//   say=TEXT        print this line too (after the Destination line)
// Plain standard C++.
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

namespace fs = std::filesystem;

namespace {

std::map<std::string, std::string> readConf(const std::string& path) {
    std::map<std::string, std::string> m;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const auto eq = line.find('=');
        if (eq != std::string::npos) m[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return m;
}

std::int64_t num(const std::map<std::string, std::string>& c, const std::string& key, std::int64_t def) {
    auto it = c.find(key);
    return it == c.end() || it->second.empty() ? def : std::stoll(it->second);
}

std::string text(const std::map<std::string, std::string>& c, const std::string& key, const std::string& def) {
    auto it = c.find(key);
    return it == c.end() ? def : it->second;
}

void writeFile(const std::string& path, std::int64_t bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::string block(65536, 'v');
    while (bytes > 0) {
        const auto n = static_cast<std::streamsize>(std::min<std::int64_t>(bytes, 65536));
        out.write(block.data(), n);
        bytes -= n;
    }
}

[[noreturn]] void hangForever() {
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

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

int ytDlp(const std::map<std::string, std::string>& conf, const std::vector<std::string>& args) {
    std::string tmpl;
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "-o") tmpl = args[i + 1];
    if (const auto noise = num(conf, "noise", 0); noise > 0) {
        std::string junk(static_cast<std::size_t>(noise), 'e');
        std::fwrite(junk.data(), 1, junk.size(), stderr);
    }
    std::stringstream progress(text(conf, "progress", ""));
    std::string p;
    while (std::getline(progress, p, ',')) {
        std::printf("[download]  %s%% of ~1.00MiB at 1.00MiB/s ETA 00:01\n", p.c_str());
        std::fflush(stdout);
    }
    std::string out = fillTemplate(tmpl, text(conf, "ext", "mp4"));
    if (const auto as = text(conf, "write_as", ""); !as.empty()) out = (fs::path(out).parent_path() / as).string();
    if (num(conf, "merge", 0))
        std::printf("[Merger] Merging formats into \"%s\"\n", out.c_str());
    else
        std::printf("[download] Destination: %s\n", out.c_str());
    if (const auto say = text(conf, "say", ""); !say.empty()) std::printf("%s\n", say.c_str());
    std::fflush(stdout);
    if (const auto bytes = num(conf, "bytes", 20000); bytes > 0 && !tmpl.empty()) writeFile(out, bytes);
    if (num(conf, "hang", 0)) hangForever();
    return static_cast<int>(num(conf, "exit", 0));
}

int ffmpeg(const std::map<std::string, std::string>& conf, const std::vector<std::string>& args) {
    const std::string out = args.empty() ? std::string() : args.back();
    const auto bytes = num(conf, "bytes", 20000);
    const auto growMs = num(conf, "grow_ms", 0);
    std::fprintf(stderr, "ffmpeg version fake\nframe=    1 fps=0.0\rframe=    2 fps=0.0\r");
    if (bytes > 0 && !out.empty()) {
        if (growMs > 0) {
            for (int i = 1; i <= 10; ++i) {
                writeFile(out, bytes * i / 10);
                std::this_thread::sleep_for(std::chrono::milliseconds(growMs));
            }
        } else {
            writeFile(out, bytes);
        }
    }
    std::fprintf(stderr, "%s\n", text(conf, "last_line", "video:1kB audio:1kB").c_str());
    std::fflush(stderr);
    if (num(conf, "hang", 0)) hangForever();
    return static_cast<int>(num(conf, "exit", 0));
}

}  // namespace

int main(int argc, char** argv) {
    const std::string self = argv[0];
    std::vector<std::string> args(argv + 1, argv + argc);
    {
        std::ofstream calls(self + ".calls", std::ios::app);
        // One line per call: line breaks inside an argument are written as 0x1E.
        for (std::size_t i = 0; i < args.size(); ++i) {
            std::string a = args[i];
            for (auto& c : a)
                if (c == '\n') c = '\x1e';
            calls << (i ? "\x1f" : "") << a;
        }
        calls << "\n";
    }
    const auto conf = readConf(self + ".conf");
    std::stringstream failOn(text(conf, "fail_on", ""));
    for (std::string part; std::getline(failOn, part, ',');)
        for (const auto& a : args)
            if (!part.empty() && a.find(part) != std::string::npos) return 1;
    const std::string name = fs::path(self).filename().string();
    const std::string mode = text(conf, "mode", name.find("yt-dlp") != std::string::npos ? "ytdlp" : "ffmpeg");
    return mode == "ytdlp" ? ytDlp(conf, args) : ffmpeg(conf, args);
}
