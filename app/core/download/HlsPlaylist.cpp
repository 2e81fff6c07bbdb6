#include "app/core/download/HlsPlaylist.h"

#include <cctype>

namespace qx::hls {

namespace {

std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n\f\v");
    if (b == std::string::npos) return "";
    const auto e = s.find_last_not_of(" \t\r\n\f\v");
    return s.substr(b, e - b + 1);
}

// The text's lines one at a time (a playlist of millions of empty lines is
// never held as a list), each without its "\r\n" or "\n".
class Lines {
public:
    explicit Lines(const std::string& text) : text_(text) {}
    bool next(std::string& line) {
        if (at_ >= text_.size()) return false;
        auto end = text_.find('\n', at_);
        if (end == std::string::npos) end = text_.size();
        line.assign(text_, at_, end - at_);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        at_ = end + 1;
        return true;
    }

private:
    const std::string& text_;
    std::size_t at_ = 0;
};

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
    Lines ls(text);
    std::optional<Variant> best;
    std::int64_t bestBw = -1;
    std::string line;
    std::string next;
    bool haveNext = ls.next(next);
    while (haveNext) {
        line.swap(next);
        haveNext = ls.next(next);
        if (!startsWith(line, "#EXT-X-STREAM-INF")) continue;
        const std::int64_t bw = bandwidthOf(line);
        const std::string candidate = haveNext ? trim(next) : std::string();
        if (candidate.empty() || candidate[0] == '#') continue;
        if (bw >= bestBw) {
            bestBw = bw;
            const auto attrs = attributes(line);
            const bool hasAudio = attrs && attrs->count("AUDIO");
            best = Variant{candidate, bw, hasAudio ? attrs->at("AUDIO") : std::string()};
        }
    }
    return best;
}

std::optional<std::string> audioRendition(const std::string& text, const std::string& group) {
    if (group.empty()) return std::nullopt;
    Lines ls(text);
    std::optional<std::string> first;
    for (std::string raw; ls.next(raw);) {
        const std::string l = trim(raw);
        if (!startsWith(l, "#EXT-X-MEDIA:")) continue;
        const auto attrs = attributes(l);
        if (!attrs) continue;
        auto value = [&](const char* name) {
            const auto it = attrs->find(name);
            return it == attrs->end() ? std::string() : it->second;
        };
        if (value("TYPE") != "AUDIO" || value("GROUP-ID") != group || value("URI").empty()) continue;
        if (value("DEFAULT") == "YES") return value("URI");
        if (!first) first = value("URI");
    }
    return first;
}

Media parseMedia(const std::string& text, std::size_t maxSegments) {
    Media m;
    Lines ls(text);
    for (std::string raw; ls.next(raw);) {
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
            // Only the METHOD attribute itself says "no encryption"; anything
            // unreadable counts as encrypted.
            const auto attrs = attributes(l);
            const bool none = attrs && attrs->count("METHOD") && attrs->at("METHOD") == "NONE";
            if (!none) m.encrypted = true;
            continue;
        }
        if (l[0] == '#') continue;
        if (m.segments.size() >= maxSegments) {
            m.truncated = true;
            continue;
        }
        m.segments.push_back(l);
    }
    return m;
}

std::optional<std::map<std::string, std::string>> attributes(const std::string& line) {
    std::map<std::string, std::string> out;
    const auto colon = line.find(':');
    if (colon == std::string::npos) return out;
    std::size_t i = colon + 1;
    while (i < line.size()) {
        const auto eq = line.find('=', i);
        if (eq == std::string::npos) return std::nullopt;
        const std::string name = trim(line.substr(i, eq - i));
        if (name.empty() || name.find_first_of(",\"") != std::string::npos) return std::nullopt;
        std::string value;
        i = eq + 1;
        if (i < line.size() && line[i] == '"') {
            const auto close = line.find('"', i + 1);
            if (close == std::string::npos) return std::nullopt;
            value = line.substr(i + 1, close - i - 1);
            i = close + 1;
            while (i < line.size() && line[i] != ',') {
                if (!std::isspace(static_cast<unsigned char>(line[i]))) return std::nullopt;
                ++i;
            }
        } else {
            const auto comma = line.find(',', i);
            const auto end = comma == std::string::npos ? line.size() : comma;
            value = trim(line.substr(i, end - i));
            if (value.find('"') != std::string::npos) return std::nullopt;
            i = end;
        }
        if (!out.emplace(name, std::move(value)).second) return std::nullopt;
        if (i < line.size()) ++i;  // the comma
    }
    return out;
}

std::string localPlaylist(const std::string& initName, const std::vector<std::string>& segmentNames) {
    std::string out = "#EXTM3U\n#EXT-X-VERSION:7\n#EXT-X-PLAYLIST-TYPE:VOD\n#EXT-X-TARGETDURATION:10\n";
    out += "#EXT-X-MAP:URI=\"" + initName + "\"\n";
    for (const auto& s : segmentNames) out += "#EXTINF:6.0,\n" + s + "\n";
    out += "#EXT-X-ENDLIST\n";
    return out;
}

}  // namespace qx::hls
