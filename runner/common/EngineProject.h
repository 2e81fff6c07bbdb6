#pragma once
// What the runner hands to the UI engine: where its assets, ICU data and the
// application library are, and the arguments for the application's entry.
#include <string>
#include <string_view>
#include <vector>

namespace qx::runner {

struct EngineProject {
    std::wstring assetFolderPath;
    std::wstring icuDataPath;
    std::wstring appLibraryPath;
    std::string entryPointName;  // empty: the library's default entry
    std::vector<std::string> entryArguments;
};

// The project of the runner: three paths relative to the runner's folder
// (the engine resolves them), all arguments passed on unchanged.
EngineProject MakeEngineProject(std::wstring_view dataFolder, std::vector<std::string> arguments);

}  // namespace qx::runner
