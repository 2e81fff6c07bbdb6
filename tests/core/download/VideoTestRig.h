#pragma once
// A video downloader wired to real processes in a temporary folder: the fake
// yt-dlp (and a fake or the real ffmpeg) padded into its tools folder with the
// checksums kept as a fetch keeps them, a loopback HTTP fixture, and the
// diagnostic lines it wrote.
#include "DownloadTestSupport.h"

#include "app/core/download/VideoDownloader.h"
#include "app/core/download/VideoTools.h"
#include "platform/linux/QtProcessRunner.h"
#include "sim/fakemedia/FakeMediaTools.h"
#include "sim/testserver/HttpFixture.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace qx::test {

struct VideoRig {
    QTemporaryDir tmp;
    DownloadFolders folders;
    sim::HttpFixture server;
    QtProcessRunner runner;
    RecordingOpener opener;
    RecordingMark mark;
    ToolSources sources;
    FetchLimits limits;
    std::function<Task<bool>(std::string)> confirmOpen;
    std::vector<std::string> diag;

    VideoRig() {
        folders.downloads = tmp.filePath("Documents/Downloads").toStdString();
        folders.appSupport = tmp.filePath("AppData/Quorvex").toStdString();
        folders.temp = tmp.filePath("Temp").toStdString();
        QDir().mkpath(QString::fromStdString(folders.temp));
        server.start();
    }

    std::string toolsDir() const { return joinPath(folders.appSupport, "tools"); }
    std::string ytDlp() const { return joinPath(toolsDir(), "yt-dlp.exe"); }
    std::string ffmpeg() const { return joinPath(toolsDir(), "ffmpeg.exe"); }
    std::string out(const std::string& name) const { return joinPath(folders.downloads, name); }
    std::string url(const std::string& path) const { return server.base() + path; }

    // Puts both tools in place as fetched ones; the real ffmpeg when asked.
    bool installTools(bool realFfmpeg) {
        if (!sim::installPadded(sim::fakeMediaToolPath(), ytDlp())) return false;
        if (!sim::installPadded(realFfmpeg ? "/usr/bin/ffmpeg" : sim::fakeMediaToolPath(), ffmpeg())) return false;
        return keepChecksum(ytDlp(), sha256OfFile(ytDlp())) && keepChecksum(ffmpeg(), sha256OfFile(ffmpeg()));
    }

    std::unique_ptr<VideoDownloader> make(Clock* clock = nullptr) {
        VideoDownloader::Deps d;
        d.clock = clock;
        d.runner = &runner;
        d.opener = &opener;
        d.folders = folders;
        d.tools = sources;
        d.tarPath = "/usr/bin/bsdtar";
        d.mark = &mark;
        d.limits = limits;
        d.confirmOpen = confirmOpen;
        d.diag = [this](const std::string& line) { diag.push_back(line); };
        return std::make_unique<VideoDownloader>(d);
    }

    // The chain's step lines, in order.
    std::vector<std::string> steps() const {
        std::vector<std::string> out;
        for (const auto& l : diag)
            for (const char* p : {"vd direct-", "vd ytdlp", "vd playlistHls", "vd tokenHls", "vd ffmpeg-mp4",
                                  "vd ytdlp-mp4", "vd ALL FAILED"})
                if (l.rfind(p, 0) == 0) {
                    out.push_back(l.substr(3));
                    break;
                }
        return out;
    }
    bool saw(const std::string& line) const {
        for (const auto& l : diag)
            if (l.find(line) != std::string::npos) return true;
        return false;
    }
};

// Runs one download to its end (bounded); the task it made.
inline VideoDownloader::TaskPtr runDownload(VideoDownloader& vd, const std::string& page, std::vector<std::string> media,
                                            const std::string& title = "Clip", const std::string& cookieHeader = "",
                                            const std::string& cookieFile = "", PageFetch wvB64 = {},
                                            PageFetch wvText = {}, int maxMs = 20000) {
    const bool ended = waitVoid(
        vd.download(cookieHeader, cookieFile, page, page, title, "QxTest/1.0", std::move(media), wvB64, wvText), maxMs);
    EXPECT_TRUE(ended);
    return vd.tasks().empty() ? nullptr : vd.tasks().front();
}

inline std::int64_t fileSize(const std::string& path) {
    const QFileInfo f(QString::fromStdString(path));
    return f.exists() ? f.size() : -1;
}

}  // namespace qx::test
