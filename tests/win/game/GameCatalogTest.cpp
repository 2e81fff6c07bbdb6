// The game catalog asset under wine from an install folder whose name holds
// letters outside the ANSI code page: the folder's UTF-8 name reaches the file.
#include "app/core/game/GameProfiles.h"
#include "platform/win/common/Utf16.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <QCoreApplication>
#include <qcoro/qcorotask.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace qx;

TEST(GameCatalogAsset, LoadsFromAFolderWithLettersOutsideAscii) {
    static int argc = 1;
    static char name[] = "win_game_catalog_test";
    static char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const fs::path root = fs::path(temp) / (L"Ch\u01B0\u01A1ng tr\u00ECnh " + std::to_wstring(GetCurrentProcessId())) /
                          L"Quorvex \u0110\u1EE9c";
    const fs::path assets = root / L"data" / L"ui_assets";
    fs::create_directories(assets / L"assets" / L"gaming");
    std::ofstream(assets / L"assets" / L"gaming" / L"game_profiles.json", std::ios::binary)
        << R"({"version":3,"games":[{"id":"x","ip_cidr":["8.8.8.0/24"]}]})";

    const std::string dir = win::narrow(assets.wstring());
    const GameProfiles p = QCoro::waitFor(GameProfiles::load(dir));
    EXPECT_EQ(p.version, 3);
    EXPECT_EQ(p.games.keys(), std::vector<std::string>{"x"});

    // Too large to be a catalog: empty, not a partial read.
    std::ofstream(assets / L"assets" / L"gaming" / L"game_profiles.json", std::ios::binary | std::ios::trunc)
        << std::string(5 * 1024 * 1024, ' ');
    EXPECT_TRUE(QCoro::waitFor(GameProfiles::load(dir)).isEmpty());

    std::error_code ec;
    fs::remove_all(root.parent_path(), ec);
}
