#include "app/core/game/GameProfiles.h"

#include <QCoreApplication>
#include <QFile>

namespace qx {

namespace {
std::string& rootOverride() {
    static std::string dir;
    return dir;
}
constexpr qint64 kMaxAssetBytes = 4 * 1024 * 1024;
}  // namespace

void GameProfiles::setAssetsRoot(std::string dir) { rootOverride() = std::move(dir); }

std::string GameProfiles::assetsRoot() {
    if (!rootOverride().empty()) return rootOverride();
    // The runner hands the UI engine data/ui_assets beside its own executable.
    const std::string base =
        QCoreApplication::instance() ? QCoreApplication::applicationDirPath().toStdString() : std::string(".");
    return base + "/data/ui_assets";
}

Task<GameProfiles> GameProfiles::load() { return load(assetsRoot()); }

Task<GameProfiles> GameProfiles::load(std::string assetsDir) {
    // The folder's name is UTF-8; QFile opens it through the wide API on Windows.
    QFile in(QString::fromStdString(assetsDir + "/" + kAssetKey));
    if (!in.open(QIODevice::ReadOnly)) co_return GameProfiles{};
    if (in.size() > kMaxAssetBytes) co_return GameProfiles{};
    const QByteArray text = in.read(kMaxAssetBytes + 1);
    if (text.size() > kMaxAssetBytes || in.error() != QFileDevice::NoError) co_return GameProfiles{};
    co_return parse(text.toStdString());
}

}  // namespace qx
