#pragma once
// Test helper for the fake yt-dlp / ffmpeg program: copies padded past the size
// the downloader requires of a tool, their scripts and their recorded calls.
#include <cstdint>
#include <string>
#include <vector>

namespace qx::sim {

std::string fakeMediaToolPath();

// Copies program to dest with zero bytes appended up to minBytes (the copy still
// runs) and makes it executable; false on any failure.
bool installPadded(const std::string& program, const std::string& dest, std::int64_t minBytes = 1'200'000);

// Writes "<tool>.conf" beside the tool (key=value lines).
bool scriptTool(const std::string& toolPath, const std::vector<std::string>& lines);
// Every recorded call of the tool, each as its argument list.
std::vector<std::vector<std::string>> toolCalls(const std::string& toolPath);

}  // namespace qx::sim
