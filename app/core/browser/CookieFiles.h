#pragma once
// The cookie files of running video hand-offs: one file per tab id in the
// temporary folder, readable by the current user only, counted per path so the
// last hand-off to finish deletes it.
#include <map>
#include <string>

namespace qx::browser {

class CookieFiles {
public:
    // The process-wide count.
    static CookieFiles& instance();

    // temp folder + separator + "qxcookies_" + tab id + ".txt".
    static std::string pathFor(const std::string& tempFolder, int tabId);

    // Writes (replacing) the file for the current user only and counts one more
    // hand-off on it; false (nothing counted) when the write failed.
    bool write(const std::string& path, const std::string& text);
    // One hand-off on path finished; the last one deletes the file.
    void release(const std::string& path);
    int running(const std::string& path) const;

private:
    std::map<std::string, int> count_;
};

}  // namespace qx::browser
