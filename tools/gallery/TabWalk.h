#pragma once
// Tab from the start round every stop of a picture, as a keyboard user goes:
// each stop must be read with a role and a name, and it must show in full inside
// the window (its focus ring uncut by the window or a scroll area, and clear of
// the texts inside it) once reached.
#include <string>
#include <vector>

class QWidget;

namespace qx::gallery {

struct TabWalk {
    std::vector<std::string> stops;   // "role 'name'" of each stop, in Tab order
    std::vector<std::string> faults;  // what a person would miss, one line each
};

// Walks host (shown and active) until the focus comes round or leaves it; at most 200 presses.
TabWalk walkTab(QWidget* host);

}  // namespace qx::gallery
