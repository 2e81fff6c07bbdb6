// File names made from outside text (a server's suggested name or
// Content-Disposition name as the web view hands it over, a URL's last path
// segment, a page title): never a forbidden character, never a Windows device,
// never a trailing dot or blank, never longer than the limit, always UTF-8.
#include "tests/fuzz/FuzzSupport.h"

#include "app/core/download/DownloadManager.h"
#include "app/core/download/FileNames.h"
#include "app/core/download/VideoDownloader.h"

#include <QString>

namespace {

void checkName(const std::string& name, int maxUnits) {
    const QString q = QString::fromStdString(name);
    QX_FUZZ_CHECK(q.toStdString() == name);  // valid UTF-8
    QX_FUZZ_CHECK(!name.empty());
    QX_FUZZ_CHECK(q.size() <= maxUnits);
    for (QChar c : q) {
        QX_FUZZ_CHECK(c.unicode() >= 0x20 && c.unicode() != 0x7F);
        QX_FUZZ_CHECK(QStringLiteral("<>:\"/\\|?*").indexOf(c) < 0);
        QX_FUZZ_CHECK(c.unicode() != 0x202E && c.unicode() != 0x200F);
    }
    QX_FUZZ_CHECK(!q.endsWith(QLatin1Char('.')) && !q.endsWith(QLatin1Char(' ')));
    QX_FUZZ_CHECK(!qx::filenames::isDeviceName(name));
}

}  // namespace

// Fields: a suggested name, a URL, a title.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qx::fuzz::ensureApp();
    const auto f = qx::fuzz::fields(qx::fuzz::asText(data, size), 3);
    using qx::DownloadManager;
    const std::string saved = DownloadManager::_safeName(f[0], 1780000000000);
    checkName(saved, DownloadManager::kNameLimit);
    const std::string numbered = qx::filenames::numbered(saved, 3);
    QX_FUZZ_CHECK(!qx::filenames::isDeviceName(numbered));
    (void)qx::filenames::runsOrLoads(saved);
    const std::string fromUrl = DownloadManager::_safeName(DownloadManager::_nameFromUrl(f[1]), 1);
    checkName(fromUrl, DownloadManager::kNameLimit);
    const std::string title = qx::VideoDownloader::_safe(f[2], 2);
    checkName(title, qx::VideoDownloader::kTitleLimit);
    checkName(title + ".mp4", qx::VideoDownloader::kTitleLimit + 4);
    return 0;
}
