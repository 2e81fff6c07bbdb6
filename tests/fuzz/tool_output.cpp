// The tools' output as it arrives in any chunks: lines never longer than the
// cap, the same lines however the output is cut, yt-dlp's progress within 0..1
// and its destinations one clean line each, ffmpeg's last line trimmed.
#include "tests/fuzz/FuzzSupport.h"

#include "app/core/download/ToolOutput.h"

#include <QString>

#include <vector>

namespace {

std::vector<std::string> split(const std::string& out, std::size_t step, bool cr) {
    std::vector<std::string> lines;
    qx::tools::LineSplitter s(cr);
    auto on = [&](const std::string& l) { lines.push_back(l); };
    for (std::size_t at = 0; at < out.size(); at += step) s.feed(out.substr(at, step), on);
    s.finish(on);
    return lines;
}

}  // namespace

// Fields: output, chunk size (its length, 1 to 64).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto f = qx::fuzz::fields(qx::fuzz::asText(data, size), 2);
    const std::size_t step = 1 + f[1].size() % 64;
    for (bool cr : {false, true}) {
        const auto whole = split(f[0], f[0].size() + 1, cr);
        QX_FUZZ_CHECK(split(f[0], step, cr) == whole);
        for (const auto& line : whole) {
            QX_FUZZ_CHECK(line.size() <= qx::tools::kMaxLine);
            QX_FUZZ_CHECK(line.find('\n') == std::string::npos);
            if (cr) QX_FUZZ_CHECK(line.find('\r') == std::string::npos);
            const qx::tools::YtDlpLine y = qx::tools::readYtDlpLine(line);
            if (y.progress) QX_FUZZ_CHECK(*y.progress >= 0.0 && *y.progress <= 1.0);
            if (y.destination) {
                QX_FUZZ_CHECK(!y.destination->empty());
                QX_FUZZ_CHECK(y.destination->find('\n') == std::string::npos);
                QX_FUZZ_CHECK(QString::fromStdString(*y.destination).trimmed().toStdString() == *y.destination);
            }
            if (const auto e = qx::tools::ffmpegLine(line)) QX_FUZZ_CHECK(!e->empty());
        }
    }
    return 0;
}
