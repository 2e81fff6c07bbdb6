#pragma once
// Which files of the download folder belong to a video task: its result is the
// task's name and one extension, its pieces are what the tools write on the way
// there (a stream of its own, part files, yt-dlp's state and fragment files, a
// temporary merge). Names are compared as the file system compares them.
#include <string>

namespace qx::videofiles {

// "name.<ext>": the name, a dot and one extension of letters, digits or "_"
// (not one of the pieces' own endings).
bool isResult(const std::string& fileName, const std::string& name);
// "name.f137.mp4", "name.mp4.part", "name.f137.mp4.part-Frag3", "name.mp4.ytdl",
// "name.temp.mp4" and the like.
bool isPiece(const std::string& fileName, const std::string& name);
// Either of the two: a file the task's tools write.
bool belongsTo(const std::string& fileName, const std::string& name);

// Two names of a task could claim each other's files: one is the other followed
// by a dot and more ("Clip" and "Clip.f1"), or they are the same name.
bool namesOverlap(const std::string& a, const std::string& b);

// The same file by path: separators as the platform writes them, and letters
// compared without case on Windows.
bool samePath(const std::string& a, const std::string& b);
// A regular file directly inside folder, with no link on the way out of it.
bool fileInFolder(const std::string& path, const std::string& folder);

}  // namespace qx::videofiles
