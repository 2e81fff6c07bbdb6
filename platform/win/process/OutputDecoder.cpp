#include "platform/win/process/OutputDecoder.h"

#include "platform/win/common/Utf16.h"

#include <windows.h>

namespace qx::win {

namespace {

// The length a UTF-8 sequence announces by its first byte; 1 for anything else.
std::size_t utf8Length(unsigned char lead) {
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 1;
}

}  // namespace

OutputDecoder::OutputDecoder(unsigned codePage) : codePage_(codePage) {
    CPINFO info{};
    doubleByte_ = codePage != CP_UTF8 && GetCPInfo(codePage, &info) && info.MaxCharSize == 2;
}

std::size_t OutputDecoder::wholeLength(std::string_view text) const {
    if (codePage_ == CP_UTF8) {
        // The last sequence's first byte is at most three bytes back.
        const std::size_t n = text.size();
        for (std::size_t back = 1; back <= 4 && back <= n; ++back) {
            const auto c = static_cast<unsigned char>(text[n - back]);
            if ((c & 0xC0) == 0x80) continue;  // a continuation byte: its lead is further back
            return utf8Length(c) > back ? n - back : n;
        }
        return n;
    }
    if (!doubleByte_) return text.size();
    // A trail byte can look like a lead byte: only a walk from the start knows which is which.
    std::size_t at = 0;
    while (at < text.size()) {
        if (!IsDBCSLeadByteEx(codePage_, static_cast<BYTE>(text[at]))) {
            ++at;
        } else if (at + 1 == text.size()) {
            return at;
        } else {
            at += 2;
        }
    }
    return text.size();
}

std::string OutputDecoder::take(std::string_view bytes) {
    held_.append(bytes);
    const std::size_t whole = wholeLength(held_);
    std::string out = codePageToUtf8(std::string_view(held_).substr(0, whole), codePage_);
    held_.erase(0, whole);
    return out;
}

std::string OutputDecoder::finish() {
    std::string out = codePageToUtf8(held_, codePage_);
    held_.clear();
    return out;
}

}  // namespace qx::win
