#pragma once
// The folders the downloads live in: the user's download folder (Downloads in
// the documents folder), the application-support folder (tools, work folders,
// the system-download list) and the temporary folder (cookie files).
#include <string>

namespace qx {

struct DownloadFolders {
    std::string downloads;
    std::string appSupport;
    std::string temp;

    // The platform's folders; a field that is already set is kept.
    DownloadFolders withDefaults() const;
};

// The application-support folder: the user's roaming application-data folder,
// then the company name, then the product name.
std::string appSupportFolder();

// folder + the platform's separator + name.
std::string joinPath(const std::string& folder, const std::string& name);
// Creates the folder with its parents; false when it is not there afterwards.
bool ensureFolder(const std::string& folder);

}  // namespace qx
