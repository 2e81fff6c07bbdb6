#pragma once
// Whether an MP4 a tool wrote can be read whole: its top-level boxes end inside
// the file, it has a movie box, and every chunk its tracks point to starts
// inside the file. A cut download (the connection dropped, the tool killed)
// fails this even when the tool said nothing.
#include <QByteArray>

#include <string>

namespace qx::mp4 {

// Why the file is not whole; empty when it is, and for a file that is not an
// ISO media file at all (not ours to judge).
std::string problemOfFile(const std::string& path);
// The same for bytes in memory.
std::string problemOf(const QByteArray& bytes);

}  // namespace qx::mp4
