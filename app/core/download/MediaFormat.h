#pragma once
// The container of a fetched segment or init section, told by its first bytes.
// ffmpeg is always told what to read, so bytes that look like anything else (a
// playlist above all, which would make it open other files) are never read as such.
#include <QByteArray>

#include <string>

namespace qx {

enum class Container { unknown, mpegts, mp4, adts };

// From the first bytes of a file (a few KiB are enough).
Container containerOf(const QByteArray& head);
Container containerOfFile(const std::string& path);
// ffmpeg's name of the demuxer that reads it ("mpegts", "mov", "aac"); empty for unknown.
std::string ffmpegFormat(Container c);

}  // namespace qx
