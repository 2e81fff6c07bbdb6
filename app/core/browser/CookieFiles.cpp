#include "app/core/browser/CookieFiles.h"

#include "app/core/download/DownloadFolders.h"
#include "app/core/tunnel/PrivateFile.h"

#include <QFile>
#include <QString>

#include <exception>

namespace qx::browser {

CookieFiles& CookieFiles::instance() {
    static CookieFiles* files = new CookieFiles;  // never freed
    return *files;
}

std::string CookieFiles::pathFor(const std::string& tempFolder, int tabId) {
    return joinPath(tempFolder, "qxcookies_" + std::to_string(tabId) + ".txt");
}

bool CookieFiles::write(const std::string& path, const std::string& text) {
    try {
        writeUserOnlyFile(path, text);  // the browsing run's cookies: nobody else's to read
    } catch (const std::exception&) {
        return false;
    }
    ++count_[path];
    return true;
}

void CookieFiles::release(const std::string& path) {
    auto it = count_.find(path);
    if (it == count_.end()) return;
    if (--it->second > 0) return;
    count_.erase(it);
    QFile::remove(QString::fromStdString(path));  // a missing file is no error
}

int CookieFiles::running(const std::string& path) const {
    auto it = count_.find(path);
    return it == count_.end() ? 0 : it->second;
}

}  // namespace qx::browser
