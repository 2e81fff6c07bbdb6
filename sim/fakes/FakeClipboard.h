#pragma once
#include "platform/ports/Clipboard.h"
#include "sim/fakes/Scripted.h"

namespace qx::sim {

class FakeClipboard final : public Clipboard, public Scripted {
public:
    using Scripted::Scripted;
    std::vector<std::uint8_t> image;
    std::string text;

    Task<void> writeImage(std::vector<std::uint8_t> encoded) override {
        co_await enter("writeImage", std::to_string(encoded.size()));
        image = std::move(encoded);
    }
    Task<void> writeText(std::string t) override {
        co_await enter("writeText", t);
        text = std::move(t);
    }
};

}  // namespace qx::sim
