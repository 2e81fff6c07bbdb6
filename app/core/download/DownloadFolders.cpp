#include "app/core/download/DownloadFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

namespace qx {

namespace {

// The user's roaming application-data folder: Qt's folder for this application
// without the organization and application names it puts at its end.
QString roamingRoot() {
    QString p = QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    for (const QString& name : {QCoreApplication::applicationName(), QCoreApplication::organizationName()})
        if (!name.isEmpty() && p.endsWith(QLatin1Char('/') + name)) p.chop(name.size() + 1);
    return p;
}

}  // namespace

std::string appSupportFolder() {
    // The company, then the product: the names of the runner's version resource.
    return QDir::toNativeSeparators(roamingRoot() + QStringLiteral("/Quorvex/Quorvex")).toStdString();
}

DownloadFolders DownloadFolders::withDefaults() const {
    DownloadFolders f = *this;
    if (f.downloads.empty()) {
        const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        f.downloads = QDir::toNativeSeparators(docs + QStringLiteral("/Downloads")).toStdString();
    }
    if (f.appSupport.empty()) f.appSupport = appSupportFolder();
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
