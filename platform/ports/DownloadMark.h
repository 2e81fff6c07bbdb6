#pragma once
// Marks a saved file as coming from the internet, as the system's own browsers
// do, so that the system's checks apply when it is opened. Plain standard types:
// the Windows side needs no Qt.
#include <string>

namespace qx {

struct MarkResult {
    bool done = false;    // the file carries the mark
    std::string message;  // why not, when not done
};

class DownloadMark {
public:
    virtual ~DownloadMark() = default;
    // path: the saved file (absolute). referrerUrl: the page it came from, hostUrl:
    // where its bytes came from; either may be empty; both without credentials.
    virtual MarkResult markFromInternet(const std::string& path, const std::string& referrerUrl,
                                        const std::string& hostUrl) = 0;
};

}  // namespace qx
