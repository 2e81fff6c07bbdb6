// The private-key file on Windows: written whole, replaced atomically, no
// temporary left behind; a failure names the path, never the content; a path
// that is not UTF-8 is refused, not written under a look-alike name.
#include "app/core/tunnel/PrivateFile.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

struct TempDir {
    fs::path path;
    TempDir() {
        path = fs::temp_directory_path() / ("qx_private_" + std::to_string(GetCurrentProcessId()));
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

TEST(WinPrivateFile, WritesAndReplacesWithoutATemporaryLeft) {
    TempDir dir;
    const fs::path file = dir.path / "quorvex.conf";
    qx::writePrivateFile(file.string(), "first\r\nPrivateKey = a");
    EXPECT_EQ(readAll(file), "first\r\nPrivateKey = a");
    qx::writePrivateFile(file.string(), "second");
    EXPECT_EQ(readAll(file), "second");
    EXPECT_FALSE(fs::exists(file.string() + ".tmp"));
}

TEST(WinPrivateFile, AFailureNamesThePathNotTheContent) {
    TempDir dir;
    const std::string file = (dir.path / "missing" / "quorvex.conf").string();
    try {
        qx::writePrivateFile(file, "secret-key-text");
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find("quorvex.conf"), std::string::npos) << what;
        EXPECT_EQ(what.find("secret-key-text"), std::string::npos) << what;
    }
}

TEST(WinPrivateFile, APathThatIsNotUtf8IsRefused) {
    TempDir dir;
    EXPECT_THROW(qx::writePrivateFile(dir.path.string() + "\\key\xFF.conf", "secret-key-text"), std::runtime_error);
    EXPECT_TRUE(fs::is_empty(dir.path));
}

}  // namespace
