#pragma once
// Records every haptic request in order ("selection", "medium") while installed.
#include "platform/ports/Haptics.h"

#include <string>
#include <vector>

namespace qx::sim {

class RecordingHaptics final : public Haptics {
public:
    RecordingHaptics() { Haptics::setInstance(this); }
    ~RecordingHaptics() override { Haptics::setInstance(nullptr); }
    RecordingHaptics(const RecordingHaptics&) = delete;
    RecordingHaptics& operator=(const RecordingHaptics&) = delete;

    void selectionClick() override { calls.emplace_back("selection"); }
    void mediumImpact() override { calls.emplace_back("medium"); }

    std::vector<std::string> calls;
};

}  // namespace qx::sim
