#pragma once
// A download manager and a video downloader whose folders lie in a fresh
// temporary folder, with no video tools: the browser's downloads without the
// person's disk.
#include "app/core/download/DownloadManager.h"
#include "app/core/download/VideoDownloader.h"

#include <QTemporaryDir>

#include <memory>

namespace qx::sim {

struct TempDownloads {
    explicit TempDownloads(Clock* clock = nullptr) {
        folders.downloads = tmp.filePath("Downloads").toStdString();
        folders.appSupport = tmp.filePath("App").toStdString();
        folders.temp = tmp.filePath("Temp").toStdString();
        DownloadManager::Deps dd;
        dd.clock = clock;
        dd.folders = folders;
        files = std::make_unique<DownloadManager>(dd);
        VideoDownloader::Deps vd;
        vd.clock = clock;
        vd.folders = folders;
        vd.tools = ToolSources{};
        videos = std::make_unique<VideoDownloader>(vd);
    }

    QTemporaryDir tmp;
    DownloadFolders folders;
    std::unique_ptr<DownloadManager> files;
    std::unique_ptr<VideoDownloader> videos;
};

}  // namespace qx::sim
