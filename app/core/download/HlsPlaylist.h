#pragma once
// Reading HLS playlists the way the stream fetcher needs them: the variant a
// master playlist leads to, the segments and init section of a media playlist,
// and the local playlist written for the remux.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qx::hls {

struct Variant {
    std::string uri;  // as written (relative or absolute)
    std::int64_t bandwidth = 0;
    std::string audioGroup;  // its AUDIO attribute: the group of its separate audio, or empty
};

// For a text with "#EXT-X-STREAM-INF": the variant of the highest BANDWIDTH,
// the later one among equals (a missing or unreadable bandwidth counts 0). The
// bandwidth is the digits after the line's first "BANDWIDTH=", which may be the
// tail of an AVERAGE-BANDWIDTH that comes first. Nullopt when no line qualifies.
std::optional<Variant> chooseVariant(const std::string& text);
bool isMaster(const std::string& text);
// The URI of the audio rendition of group in a master playlist
// ("#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=...,URI=..."): the DEFAULT=YES member, else
// the first; nullopt when the group has none with a URI (its audio is then in the variant).
std::optional<std::string> audioRendition(const std::string& text, const std::string& group);

struct Media {
    std::vector<std::string> segments;  // references in playlist order
    std::optional<std::string> initUri;  // of the last #EXT-X-MAP
    bool encrypted = false;              // an #EXT-X-KEY whose METHOD attribute is not NONE
    bool truncated = false;              // more segments than asked for: the list stops there
};
Media parseMedia(const std::string& text, std::size_t maxSegments = SIZE_MAX);

// The attribute list of a tag line ("#TAG:NAME=value,NAME=\"quoted, text\""):
// names as written, quoted values without their quotes. Nullopt when the list
// is malformed (a name without "=", an unterminated quote, a repeated name).
std::optional<std::map<std::string, std::string>> attributes(const std::string& line);

// The local playlist of the remux: every segment declared 6.0 s long.
std::string localPlaylist(const std::string& initName, const std::vector<std::string>& segmentNames);

}  // namespace qx::hls
