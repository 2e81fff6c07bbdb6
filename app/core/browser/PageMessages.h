#pragma once
// What pages send to the browser's handlers: a media URL on qxvideo, a message
// of page-streamed video data on qxdl. Each argument list is outside JSON: read
// once, under the nesting limit, never crashing on anything a page can send.
#include <QByteArray>

#include <cstddef>
#include <optional>
#include <string>

namespace qx::browser {

// The first argument of a qxvideo call when it is a string.
std::optional<std::string> qxvideoUrl(const std::string& argsJson);

struct QxdlMessage {
    enum class Kind { chunk, done, failed, ignored };
    Kind kind = Kind::ignored;
    int id = 0;
    QByteArray bytes;  // chunk
    std::string note;  // failed: the "err" value as text, at most kMaxNoteBytes
};
inline constexpr std::size_t kMaxNoteBytes = 256;

// The first argument as a map (none: empty); "id" as an integer; then "b64",
// else (unless "dbg") "done" exactly true, else "err". Nullopt for anything
// that cannot be read (no id, bad base64).
std::optional<QxdlMessage> parseQxdl(const std::string& argsJson);

}  // namespace qx::browser
