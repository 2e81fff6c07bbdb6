// Without a Task Scheduler: no reader (the autostart task is then read with schtasks).
#include "platform/ports/StoredTask.h"

namespace qx {

StoredTaskReader systemTaskReader() { return {}; }

}  // namespace qx
