#pragma once
// The JavaScript the browser runs in its pages: the blocking script and the
// media sniffer (user scripts at document start in every frame), the storage
// clearing, favicon and selection evaluations, and the two in-page fetches of
// the video hand-off. Each script is one function that runs at once and leaves
// no global names behind.
#include <cstdint>
#include <string>
#include <vector>

namespace qx::browser {

// The blocking script with list embedded as a JSON array (only for a non-empty list).
std::string adBlockJs(const std::vector<std::string>& list);
// The media sniffer: reports media URLs through the bridge handler qxvideo and
// the "QXVID " console line.
std::string snifferJs();
// Clears local and session storage, IndexedDB, Cache Storage and service workers
// of the page's origin; returns nothing and does not wait.
std::string storageClearJs();
// The favicon address the page names, or "".
std::string faviconJs();
// Removes every text selection range.
std::string selectionClearJs();

// Bodies of async functions of the arguments "u" and "cap" (callAsyncJavaScript):
// the body of u fetched inside the page without and then with credentials, as
// base64 or as text; null when neither answers ok, and null for a body above
// cap bytes, refused before it is read whole (announced or counted). cap is what
// the fetcher may still take for that request, at most the stream fetcher's cap
// of a segment or a playlist (pageFetchArgs).
inline constexpr std::int64_t kPageBytesCap = 256LL << 20;
inline constexpr std::int64_t kPageTextCap = 16LL << 20;
std::string wvB64Body();
std::string wvTextBody();
// The arguments of one such fetch: u, and cap held to 0..ceiling.
std::string pageFetchArgs(const std::string& url, std::int64_t cap, std::int64_t ceiling);

// "*" + entry + "*" for every entry of the block list, in order; empty entries
// are skipped (a "**" pattern would block every request).
std::vector<std::string> devToolsBlockPatterns(const std::vector<std::string>& list);

}  // namespace qx::browser
