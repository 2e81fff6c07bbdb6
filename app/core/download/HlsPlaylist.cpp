#include "app/core/download/HlsPlaylist.h"

#include <cctype>
#include <sstream>

namespace qx::hls {

namespace {

std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n\f\v");
    if (b == std::string::npos) return "";
    const auto e = s.find_last_not_of(" \t\r\n\f\v");
    return s.substr(b, e - b + 1);
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string l;
    while (std::getline(in, l)) {
        if (!l.empty() && l.back() == '\r') l.pop_back();
        out.push_back(l);
    }
    return out;
}

bool startsWith(const std::string& s, const char* p) { return s.rfind(p, 0) == 0; }

std::int64_t bandwidthOf(const std::string& line) {
    const auto at = line.find("BANDWIDTH=");
    if (at == std::string::npos) return 0;
    std::size_t i = at + 10;
    std::string digits;
    while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i]))) digits += line[i++];
    if (digits.empty() || digits.size() > 18) return 0;
    return std::stoll(digits);
}

}  // namespace

bool isMaster(const std::string& text) { return text.find("#EXT-X-STREAM-INF") != std::string::npos; }

std::optional<Variant> chooseVariant(const std::string& text) {
    const auto ls = lines(text);
    std::optional<Variant> best;
    std::int64_t bestBw = -1;
    for (std::size_t i = 0; i < ls.size(); ++i) {
        if (!startsWith(ls[i], "#EXT-X-STREAM-INF")) continue;
        const std::int64_t bw = bandwidthOf(ls[i]);
        const std::string candidate = i + 1 < ls.size() ? trim(ls[i + 1]) : std::string();
        if (candidate.empty() || candidate[0] == '#') continue;
        if (bw >= bestBw) {
            bestBw = bw;
            best = Variant{candidate, bw};
        }
    }
    return best;
}

Media parseMedia(const std::string& text) {
    Media m;
    for (const std::string& raw : lines(text)) {
        const std::string l = trim(raw);
        if (l.empty()) continue;
        if (startsWith(l, "#EXT-X-MAP")) {
            const auto u = l.find("URI=\"");
            const auto end = u == std::string::npos ? std::string::npos : l.find('"', u + 5);
            if (end == std::string::npos)
                m.initUri.reset();
            else
                m.initUri = l.substr(u + 5, end - u - 5);
            continue;
        }
        if (startsWith(l, "#EXT-X-KEY")) {
            if (l.find("METHOD=NONE") == std::string::npos) m.encrypted = true;
            continue;
        }
        if (l[0] == '#') continue;
        m.segments.push_back(l);
    }
    return m;
}

std::string localPlaylist(const std::string& initName, const std::vector<std::string>& segmentNames) {
    std::string out = "#EXTM3U\n#EXT-X-VERSION:7\n#EXT-X-PLAYLIST-TYPE:VOD\n#EXT-X-TARGETDURATION:10\n";
    out += "#EXT-X-MAP:URI=\"" + initName + "\"\n";
    for (const auto& s : segmentNames) out += "#EXTINF:6.0,\n" + s + "\n";
    out += "#EXT-X-ENDLIST\n";
    return out;
}

}  // namespace qx::hls
