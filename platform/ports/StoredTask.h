#pragma once
// A scheduled task as the Task Scheduler keeps it: its registration XML, read
// through the scheduler's own interface, so every letter of it (a program path
// outside the console's code page) arrives as stored.
#include <functional>
#include <string>

namespace qx {

struct StoredTask {
    enum class State {
        found,    // xml holds the task's registration
        absent,   // the scheduler has no task of that name
        unknown,  // the scheduler could not be asked or did not answer
    };
    State state = State::unknown;
    std::string xml;  // UTF-8
};

// Reads the task of the root folder with that name; blocks while the scheduler answers.
using StoredTaskReader = std::function<StoredTask(const std::string& name)>;

// The system's reader; empty where there is no Task Scheduler.
StoredTaskReader systemTaskReader();

}  // namespace qx
