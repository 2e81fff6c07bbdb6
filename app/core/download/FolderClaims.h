#pragma once
// What one writer of the download folder tells the other (the video downloader
// and the download manager write the same folder): the files it writes or has
// settled on and not made yet, the names those go by, and when what an earlier
// run of it left there is gone.
#include "base/async/Task.h"

#include <string>
#include <vector>

namespace qx {

class FolderClaims {
public:
    virtual ~FolderClaims() = default;
    // Completes once what an earlier run of this writer left in the folder is gone.
    virtual Task<void> earlierRunSwept() = 0;
    // A file of the folder (its name) that this writer writes or has settled on.
    virtual bool claims(const std::string& fileName) const = 0;
    // The names the claims go by: a video task's name (its files are the name, a
    // dot and more) or a file download's own name. A name numbered " (n)" by the
    // other writer meets each of them for one n at most.
    virtual std::vector<std::string> claimedNames() const = 0;
};

}  // namespace qx
