#pragma once
// The downloads' work too long for the UI thread's loop (hashing a tool, joining
// the segments of a video, decoding and writing a page's copy of one) runs
// through offLoop; removing a work folder is done half off the loop.
#include "base/async/OffLoop.h"

#include <string>

namespace qx {

// Removes a work folder: renamed aside at once (its name is free again), its
// files deleted on a worker thread, as freeing hundreds of MiB takes a while.
// A folder that cannot be renamed is removed here; what a run leaves is swept
// with the rest of its work folders.
void removeFolderOffLoop(const std::string& folder);

}  // namespace qx
