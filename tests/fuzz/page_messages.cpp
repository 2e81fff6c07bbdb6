// What a page sends to the browser: handler arguments (qxvideo, qxdl) as any
// text, console lines, media URLs and data: URLs. Nothing crashes, however
// deep or long; a kept media URL is an absolute web URL within the bounds, a
// tab's set never passes its cap, and a note never passes its length.
#include "tests/fuzz/FuzzSupport.h"

#include "app/core/browser/ImageBytes.h"
#include "base/browser/MediaUrls.h"
#include "app/core/browser/PageMessages.h"

// Fields: qxvideo arguments, qxdl arguments, a console line, a data: URL.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qx::fuzz::ensureApp();
    const auto f = qx::fuzz::fields(qx::fuzz::asText(data, size), 4);
    using namespace qx::browser;

    MediaSet tab;
    if (const auto url = qxvideoUrl(f[0]); url && isAcceptedMediaUrl(*url)) {
        QX_FUZZ_CHECK(url->size() <= kMaxUrlBytes);
        tab.add(*url);
    }
    if (const auto m = parseQxdl(f[1])) {
        QX_FUZZ_CHECK(m->note.size() <= kMaxNoteBytes);
        if (m->kind != QxdlMessage::Kind::chunk) QX_FUZZ_CHECK(m->bytes.isEmpty());
    }
    if (const auto url = mediaFromConsole(f[2])) {
        QX_FUZZ_CHECK(isAcceptedMediaUrl(*url));
        QX_FUZZ_CHECK(url->rfind("http", 0) == 0 && url->find_first_of("\r\n") == std::string::npos);
        tab.add(*url);
    }
    (void)looksLikeMedia(f[2]);
    // The same URL many times, and many URLs: the set stays within its bounds.
    for (std::size_t i = 0; i < kMaxUrls + 8; ++i) tab.add(f[3].substr(0, 64) + std::to_string(i));
    QX_FUZZ_CHECK(tab.size() <= kMaxUrls);
    for (const auto& u : tab.items()) QX_FUZZ_CHECK(u.size() <= kMaxUrlBytes);

    if (const auto bytes = dataUrlBytes(f[3])) QX_FUZZ_CHECK(isDataUrl(f[3]));
    return 0;
}
