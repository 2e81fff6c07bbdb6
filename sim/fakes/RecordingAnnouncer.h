#pragma once
// Records every announcement with the object it came from; install() makes it
// the process-wide announcer until it goes.
#include "platform/ports/Announcer.h"

#include <algorithm>
#include <string>
#include <vector>

namespace qx::sim {

class RecordingAnnouncer final : public Announcer {
public:
    struct Heard {
        QObject* source;
        Announcement what;
    };

    RecordingAnnouncer() = default;
    ~RecordingAnnouncer() override {
        if (before_) Announcer::setInstance(before_);
    }
    RecordingAnnouncer(const RecordingAnnouncer&) = delete;
    RecordingAnnouncer& operator=(const RecordingAnnouncer&) = delete;

    RecordingAnnouncer& install() {
        if (!before_) before_ = &Announcer::instance();
        Announcer::setInstance(this);
        return *this;
    }

    void announce(QObject* source, const Announcement& a) override { heard.push_back({source, a}); }

    // The texts of one kind, in order.
    std::vector<std::string> texts(Announcement::Kind kind) const {
        std::vector<std::string> out;
        for (const Heard& h : heard)
            if (h.what.kind == kind) out.push_back(h.what.text);
        return out;
    }
    int count(Announcement::Kind kind, const std::string& text) const {
        return static_cast<int>(std::count_if(heard.begin(), heard.end(), [&](const Heard& h) {
            return h.what.kind == kind && h.what.text == text;
        }));
    }
    const Heard* last(Announcement::Kind kind) const {
        for (auto it = heard.rbegin(); it != heard.rend(); ++it)
            if (it->what.kind == kind) return &*it;
        return nullptr;
    }

    std::vector<Heard> heard;

private:
    Announcer* before_ = nullptr;
};

}  // namespace qx::sim
