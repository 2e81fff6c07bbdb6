#pragma once
// Files here carry no zone of origin: the mark is never made, and the answer says so.
#include "platform/ports/DownloadMark.h"

namespace qx {

class NoDownloadMark final : public DownloadMark {
public:
    MarkResult markFromInternet(const std::string&, const std::string&, const std::string&) override {
        return {false, "this system keeps no zone of origin on files"};
    }
};

}  // namespace qx
