#include "runner/common/EngineProject.h"

#include <utility>

namespace qx::runner {

EngineProject MakeEngineProject(std::wstring_view dataFolder, std::vector<std::string> arguments) {
    const std::wstring folder(dataFolder);
    EngineProject project;
    project.assetFolderPath = folder + L"\\ui_assets";
    project.icuDataPath = folder + L"\\icudtl.dat";
    project.appLibraryPath = folder + L"\\app.so";
    project.entryArguments = std::move(arguments);
    return project;
}

}  // namespace qx::runner
