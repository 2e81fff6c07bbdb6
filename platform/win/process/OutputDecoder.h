#pragma once
// A program's output as it arrives, piece by piece, turned into UTF-8 pieces:
// a letter that one read cuts off (a UTF-8 sequence, or a lead byte of a double
// byte code page) waits for the rest that the next read brings, so no letter
// becomes two replacement characters at a read's edge.
#include <string>
#include <string_view>

namespace qx::win {

class OutputDecoder {
public:
    // codePage: what the program writes in (CP_ACP, the OEM one, CP_UTF8, ...).
    explicit OutputDecoder(unsigned codePage);

    // UTF-8 of every whole letter so far; what a letter lacks stays for the next piece.
    std::string take(std::string_view bytes);
    // The end of the stream: what stayed, decoded as it is (a cut letter becomes U+FFFD).
    std::string finish();

private:
    // How much of text ends in whole letters.
    std::size_t wholeLength(std::string_view text) const;

    unsigned codePage_;
    bool doubleByte_ = false;
    std::string held_;
};

}  // namespace qx::win
