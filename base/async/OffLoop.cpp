#include "base/async/OffLoop.h"

namespace qx {

QObject& offLoopReceiver() {
    static auto* receiver = new QObject();  // process-wide, never freed
    return *receiver;
}

}  // namespace qx
