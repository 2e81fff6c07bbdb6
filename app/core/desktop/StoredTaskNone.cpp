// Without a Task Scheduler: no reader (the autostart task is then read with schtasks).
#include "app/core/desktop/StoredTask.h"

namespace qx {

StoredTaskReader systemTaskReader() { return {}; }

}  // namespace qx
