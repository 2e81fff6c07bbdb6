#pragma once
// How a screen reader learns of a change it would not see by itself: a message
// that appeared, a control whose name or selection changed. The design kit says
// what changed and what a reader would say; each platform reaches its readers
// its own way (AT-SPI events here, a UI Automation notification on Windows).
// The process-wide instance is the platform's once its registration ran.
#include <string>

class QObject;

namespace qx {

struct Announcement {
    enum class Kind { alert, name, selected, unselected };
    Kind kind = Kind::name;
    std::string text;      // what a reader says for it, UTF-8
    bool live = false;     // a status line: its change is read wherever the focus is
    bool focused = false;  // the element holds the keyboard focus
};

class Announcer {
public:
    virtual ~Announcer() = default;
    // source: the widget whose change it is (alive for the call).
    virtual void announce(QObject* source, const Announcement& a) = 0;

    // The process-wide instance (tells nobody unless replaced).
    static Announcer& instance();
    static void setInstance(Announcer* announcer);  // nullptr restores the silent one
};

}  // namespace qx
