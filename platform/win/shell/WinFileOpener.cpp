#include "platform/win/shell/WinFileOpener.h"

#include "base/async/Deferred.h"
#include "platform/win/shell/ShellOpen.h"

#include <utility>

namespace qx {

WinFileOpener::WinFileOpener(win::PostToLoop post) : post_(std::move(post)) {}

Task<FileOpenResult> WinFileOpener::open(std::string path) {
    Deferred<FileOpenResult> answer;
    win::openWithShell(std::move(path), post_, [answer](const win::ShellOpenOutcome& o) mutable {
        answer.resolve(FileOpenResult{o.done, o.message});
    });
    FileOpenResult r = co_await answer;
    co_return r;
}

}  // namespace qx
