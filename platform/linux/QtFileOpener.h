#pragma once
// The file opener over the desktop's URL handlers (xdg-open and friends).
#include "platform/ports/FileOpener.h"

namespace qx {

class QtFileOpener final : public FileOpener {
public:
    Task<FileOpenResult> open(std::string path) override;
};

}  // namespace qx
