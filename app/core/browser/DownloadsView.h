#pragma once
// What the downloads page shows of a row: the file-type mark of a name, the
// status line of a file download, and the marks of a video task.
#include "app/core/download/DownloadManager.h"
#include "app/core/download/VideoDownloader.h"

#include <string>

namespace qx::browser {

enum class FileMark { androidPackage, image, film, audio, archive, pdf, plain };

// The name lower-cased; the first rule that holds decides.
FileMark iconFor(const std::string& name);

// The status line under a file row ("12.0 MB / 20.0 MB  ·  10s left", ...).
std::string fileStatusLine(const DownloadItem& item);

enum class VideoMark { film, error, inProgress };
VideoMark videoMarkFor(VdStatus status);
// Preparing and downloading tasks show a bar (indeterminate below 0).
bool videoShowsBar(VdStatus status);

}  // namespace qx::browser
