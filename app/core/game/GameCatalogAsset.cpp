#include "app/core/game/GameProfiles.h"

#include <QCoreApplication>

#include <fstream>

namespace qx {

namespace {
std::string& rootOverride() {
    static std::string dir;
    return dir;
}
constexpr std::streamoff kMaxAssetBytes = 4 * 1024 * 1024;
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
    std::ifstream in(assetsDir + "/" + kAssetKey, std::ios::binary);
    if (!in) co_return GameProfiles{};
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0 || size > kMaxAssetBytes) co_return GameProfiles{};
    in.seekg(0, std::ios::beg);
    std::string text(static_cast<std::size_t>(size), '\0');
    if (!in.read(text.data(), size)) co_return GameProfiles{};
    co_return parse(text);
}

}  // namespace qx
