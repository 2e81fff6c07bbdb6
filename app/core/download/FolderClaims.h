#pragma once
// What another writer of the download folder says of it: files it is still
// writing are not finished downloads, and what an earlier run of it left
// unfinished goes before the folder is listed.
#include <string>

namespace qx {

class FolderClaims {
public:
    virtual ~FolderClaims() = default;
    // Removes what a run that ended mid-task left in the folder (once per run).
    virtual void sweepEarlierRun() = 0;
    // A file of the folder (its name) that a task under way writes.
    virtual bool claims(const std::string& fileName) const = 0;
};

}  // namespace qx
