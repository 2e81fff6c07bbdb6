#pragma once
// Opens a file with the system's default application for its type.
#include "base/async/Task.h"

#include <string>

namespace qx {

struct FileOpenResult {
    bool done = false;    // the system took the file
    std::string message;  // why not, when not done
};

class FileOpener {
public:
    virtual ~FileOpener() = default;
    // path: an absolute file path. Never throws for a file that cannot be opened;
    // the answer says why.
    virtual Task<FileOpenResult> open(std::string path) = 0;
};

}  // namespace qx
