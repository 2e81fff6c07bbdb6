// HLS media and master playlists from any server (with the audio rendition of
// the chosen variant), an attribute list from any tag line, and the container told from any segment's first bytes: nothing
// crashes, every segment reference is one trimmed line, the cap holds, and a
// key line counts as "no encryption" only when its METHOD attribute says NONE.
#include "tests/fuzz/FuzzSupport.h"

#include "app/core/download/HlsPlaylist.h"
#include "app/core/download/MediaFormat.h"

// Fields: playlist text, a tag line, segment bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto f = qx::fuzz::fields(qx::fuzz::asText(data, size), 3);
    const std::string& text = f[0];

    const std::size_t cap = 64;
    const qx::hls::Media m = qx::hls::parseMedia(text, cap);
    QX_FUZZ_CHECK(m.segments.size() <= cap);
    for (const auto& s : m.segments) {
        QX_FUZZ_CHECK(!s.empty() && s[0] != '#');
        QX_FUZZ_CHECK(s.find('\n') == std::string::npos);
        QX_FUZZ_CHECK(s.find_first_not_of(" \t\r\f\v") == 0 && s.find_last_not_of(" \t\r\f\v") == s.size() - 1);
    }
    if (m.truncated) QX_FUZZ_CHECK(m.segments.size() == cap);
    const qx::hls::Media all = qx::hls::parseMedia(text);
    QX_FUZZ_CHECK(all.encrypted == m.encrypted);
    QX_FUZZ_CHECK(!all.truncated);

    if (const auto v = qx::hls::chooseVariant(text)) {
        QX_FUZZ_CHECK(qx::hls::isMaster(text));
        QX_FUZZ_CHECK(!v->uri.empty() && v->uri[0] != '#' && v->bandwidth >= 0);
        QX_FUZZ_CHECK(v->uri.find('\n') == std::string::npos);
        // The variant's audio group, when it names one, leads to a URI or to none.
        if (const auto a = qx::hls::audioRendition(text, v->audioGroup)) {
            QX_FUZZ_CHECK(!v->audioGroup.empty() && !a->empty());
            QX_FUZZ_CHECK(a->find('\n') == std::string::npos && a->find('"') == std::string::npos);
        }
    }
    QX_FUZZ_CHECK(!qx::hls::audioRendition(text, ""));

    if (const auto attrs = qx::hls::attributes(f[1])) {
        for (const auto& [name, value] : *attrs) {
            QX_FUZZ_CHECK(!name.empty() && name.find(',') == std::string::npos && name.find('"') == std::string::npos);
            QX_FUZZ_CHECK(value.find('"') == std::string::npos);
        }
        const bool none = attrs->count("METHOD") && attrs->at("METHOD") == "NONE";
        if (f[1].rfind("#EXT-X-KEY", 0) == 0 && f[1].find('\n') == std::string::npos &&
            f[1].find('\r') == std::string::npos && f[1].find_first_not_of(" \t\f\v") == 0) {
            QX_FUZZ_CHECK(qx::hls::parseMedia(f[1]).encrypted == !none);
        }
    }

    const qx::Container c = qx::containerOf(QByteArray::fromStdString(f[2]));
    QX_FUZZ_CHECK(qx::ffmpegFormat(c).empty() == (c == qx::Container::unknown));
    if (f[2].rfind("#EXTM3U", 0) == 0) QX_FUZZ_CHECK(c == qx::Container::unknown);  // a playlist is never a segment
    return 0;
}
