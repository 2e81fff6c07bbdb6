#include "platform/linux/QtFileOpener.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace qx {

Task<FileOpenResult> QtFileOpener::open(std::string path) {
    const QString p = QString::fromStdString(path);
    FileOpenResult r;
    if (!QFileInfo(p).isFile()) {
        r.message = "file not found";
        co_return r;
    }
    r.done = QDesktopServices::openUrl(QUrl::fromLocalFile(p));
    if (!r.done) r.message = "no application opens this file";
    co_return r;
}

}  // namespace qx
