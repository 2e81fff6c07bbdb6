/*
 * Keeps the current language as one atomic index into kLangCodes. setGLang stores an index only
 * after langIndex has found the code, so gLang needs no range check.
 */
#include "app/core/i18n/Languages.h"

#include <atomic>

namespace qx {

namespace {
// Relaxed order is enough because no other data is published through this index.
std::atomic<int> gLangIdx{0};
}

int langIndex(std::string_view code) {
    for (std::size_t i = 0; i < kLangCodes.size(); ++i)
        if (kLangCodes[i] == code) return static_cast<int>(i);
    return -1;
}

bool isLangCode(std::string_view code) { return langIndex(code) >= 0; }

std::string_view gLang() { return kLangCodes[static_cast<std::size_t>(gLangIdx.load(std::memory_order_relaxed))]; }

int gLangIndex() { return gLangIdx.load(std::memory_order_relaxed); }

bool setGLang(std::string_view code) {
    const int i = langIndex(code);
    if (i < 0) return false;
    gLangIdx.store(i, std::memory_order_relaxed);
    return true;
}

bool isRtlLang(std::string_view code) { return code == "ar" || code == "fa" || code == "ur"; }

bool gIsRtl() { return isRtlLang(gLang()); }

}  // namespace qx
