// The tunnel's configuration files under wine with TEMP in a user folder whose
// name holds letters outside the ANSI code page: the files land in that folder.
#include "app/core/tunnel/PrivateFile.h"
#include "app/core/tunnel/VpnTunnel.h"
#include "platform/win/common/Utf16.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <QCoreApplication>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace fs = std::filesystem;
using namespace qx;

namespace {

// Never asked to run anything here.
class NoRunner final : public ProcessRunner {
public:
    Task<ProcessResult> run(ProcessSpec) override { co_return ProcessResult{}; }
    std::unique_ptr<ChildProcess> start(ProcessSpec) override { return nullptr; }
};

}  // namespace

TEST(TunnelFiles, ConfigFilesLandInATempFolderWithLettersOutsideAscii) {
    static int argc = 1;
    static char name[] = "win_tunnel_files_test";
    static char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);

    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const fs::path folder = fs::path(temp) / (L"Ng\u01B0\u1EDDi d\u00F9ng " + std::to_wstring(GetCurrentProcessId())) /
                            L"\u0110\u1EE9c Anh" / L"Temp";
    fs::create_directories(folder);
    // As the system sets it: both the C runtime's copy and the process's.
    const std::wstring old = _wgetenv(L"TEMP") ? _wgetenv(L"TEMP") : L"";
    _wputenv_s(L"TEMP", folder.c_str());

    NoRunner runner;
    {
        VpnTunnel tunnel(runner);
        EXPECT_EQ(tunnel._winConf(), win::narrow((folder / L"quorvex.conf").wstring()));
        EXPECT_EQ(tunnel._winSbConf(), win::narrow((folder / L"quorvex-sb.json").wstring()));
        writePrivateFile(tunnel._winSbConf(), "{}");
        EXPECT_TRUE(fs::exists(folder / L"quorvex-sb.json"));
    }

    _wputenv_s(L"TEMP", old.c_str());
    std::error_code ec;
    fs::remove_all(folder.parent_path().parent_path(), ec);
}
