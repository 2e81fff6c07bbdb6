#pragma once
// The FileOpener port on Windows: the shell's default verb, its outcome awaited
// on the event loop (the shell call itself runs on a thread of its own).
#include "platform/ports/FileOpener.h"
#include "platform/win/process/ProcessLauncher.h"

namespace qx {

class WinFileOpener final : public FileOpener {
public:
    // post: hands a job to the event loop from any thread.
    explicit WinFileOpener(win::PostToLoop post);

    Task<FileOpenResult> open(std::string path) override;

private:
    win::PostToLoop post_;
};

}  // namespace qx
