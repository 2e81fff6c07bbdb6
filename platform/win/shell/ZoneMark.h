#pragma once
// The Mark of the Web: the "Zone.Identifier" stream that browsers write beside a
// downloaded file (zone 3, the internet, with the page and the file's address),
// so that SmartScreen, Office's protected view and the like apply when it is
// opened. Plain Win32 and standard C++.
#include "platform/ports/DownloadMark.h"

#include <string>

namespace qx::win {

// The stream's text as browsers write it: "[ZoneTransfer]", "ZoneId=3", the
// referrer when there is one, and the host address ("about:internet" when
// none), each line ended by CR LF. An address with a control character in it
// is left out (it could not stay on its line).
std::string zoneIdentifierText(const std::string& referrerUrl, const std::string& hostUrl);

// Writes (replaces) path's Zone.Identifier stream with text.
MarkResult writeZoneIdentifier(const std::string& path, const std::string& text);

class WinDownloadMark final : public DownloadMark {
public:
    MarkResult markFromInternet(const std::string& path, const std::string& referrerUrl,
                                const std::string& hostUrl) override;
};

}  // namespace qx::win
