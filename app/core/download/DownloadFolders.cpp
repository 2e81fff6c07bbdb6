#include "app/core/download/DownloadFolders.h"

#include <QDir>
#include <QStandardPaths>

namespace qx {

DownloadFolders DownloadFolders::withDefaults() const {
    DownloadFolders f = *this;
    if (f.downloads.empty()) {
        const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        f.downloads = QDir::toNativeSeparators(docs + QStringLiteral("/Downloads")).toStdString();
    }
    if (f.appSupport.empty())
        f.appSupport =
            QDir::toNativeSeparators(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).toStdString();
    if (f.temp.empty()) f.temp = QDir::toNativeSeparators(QDir::tempPath()).toStdString();
    return f;
}

std::string joinPath(const std::string& folder, const std::string& name) {
    return QDir::toNativeSeparators(QString::fromStdString(folder) + QLatin1Char('/') + QString::fromStdString(name))
        .toStdString();
}

bool ensureFolder(const std::string& folder) {
    return !folder.empty() && QDir().mkpath(QString::fromStdString(folder));
}

}  // namespace qx
