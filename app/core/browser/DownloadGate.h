#pragma once
// Which downloads a page may start by itself. A tab's first download starts at
// once; a further one within kQuietMs of the tab's last request, and any file of
// a type that Windows runs or loads (programs, libraries, scripts, shortcuts,
// desktop.ini), waits for the person's yes. A tab has one question open at a
// time: what it asks for meanwhile is refused, and so is everything it asks for
// within kQuietMs after a no, and so is a question beyond kMaxQuestions within
// kQuietMs (a page cannot keep the person answering, yes or no).
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>

namespace qx::browser {

class DownloadGate {
public:
    enum class Decision { start, ask, refuse };
    static constexpr std::int64_t kQuietMs = 10'000;
    static constexpr std::size_t kMaxQuestions = 3;

    // name: the name the file would be saved under.
    Decision decide(int tabId, const std::string& name, std::int64_t nowMs);
    // The person's answer to a question decide asked for.
    void answered(int tabId, bool yes, std::int64_t nowMs);
    void forget(int tabId) { tabs_.erase(tabId); }

private:
    struct PerTab {
        std::optional<std::int64_t> last;     // the last request, whatever became of it
        std::optional<std::int64_t> refused;  // the last no, or a request refused after it
        bool asking = false;
        std::deque<std::int64_t> asked;  // when its questions were put, within kQuietMs
    };
    std::map<int, PerTab> tabs_;
};

}  // namespace qx::browser
