// Linux stand-in of the Windows runner: the same start-up sequence, then the
// application library data/app.so beside the executable runs its entry.
#include <string>
#include <vector>

#include "runner/common/RunnerStartup.h"
#include "runner/linux/LinuxRunnerPlatform.h"

int main(int argc, char** argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    qx::runner::LinuxRunnerPlatform platform(qx::runner::DefaultUiEngine(), {},
                                             argc > 0 ? argv[0] : "quorvex_app");
    return qx::runner::RunRunner(std::move(arguments), platform);
}
