#include "app/core/desktop/UpdateStaging.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace qx {

SignedFiles::SignedFiles(const UpdateStatement& statement) {
    for (const auto& f : statement.files) {
        files_.emplace(f.path, f);
        for (auto at = f.path.find('/'); at != std::string::npos; at = f.path.find('/', at + 1))
            folders_.insert(f.path.substr(0, at));
    }
}

std::optional<std::string> SignedFiles::listingProblem(std::string_view listing) const {
    bool any = false;
    while (!listing.empty()) {
        const auto end = listing.find('\n');
        std::string_view entry = listing.substr(0, end);
        listing.remove_prefix(end == std::string_view::npos ? listing.size() : end + 1);
        if (!entry.empty() && entry.back() == '\r') entry.remove_suffix(1);
        if (entry.empty()) continue;
        any = true;
        const bool folder = entry.back() == '/';
        const std::string name(folder ? entry.substr(0, entry.size() - 1) : entry);
        if (folder ? folders_.count(name) == 0 : files_.count(name) == 0)
            return "the archive holds an entry the signed list does not name: " + std::string(entry);
    }
    if (!any) return std::string("the archive is empty");
    return std::nullopt;
}

std::optional<std::string> SignedFiles::stagedProblem(const std::string& folder) const {
    const QDir root(QString::fromStdString(folder));
    std::size_t seen = 0;
    QDirIterator it(root.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        const std::string rel = root.relativeFilePath(path).toStdString();
        if (info.isSymbolicLink() || info.isJunction()) return "the update holds a link: " + rel;
        if (info.isDir()) {
            if (!folders_.count(rel)) return "the update holds a folder the signed list does not name: " + rel;
            continue;
        }
        const auto f = files_.find(rel);
        if (!info.isFile() || f == files_.end()) return "the update holds an entry the signed list does not name: " + rel;
        const auto digest = digestFile(path.toStdString());
        if (!digest || digest->size != f->second.size || digest->sha256 != f->second.sha256)
            return "an unpacked file is not the signed one: " + rel;
        ++seen;
    }
    if (seen != files_.size()) return std::string("the update lacks files the signed list names");
    return std::nullopt;
}

std::optional<FileDigest> digestFile(const std::string& path) {
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    QCryptographicHash h(QCryptographicHash::Sha256);
    if (!h.addData(&f)) return std::nullopt;
    return FileDigest{h.result().toHex().toStdString(), static_cast<std::uint64_t>(f.size())};
}

}  // namespace qx
