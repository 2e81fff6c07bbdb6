// The system locale name elsewhere: Qt's view of the system locale.
#include "platform/ports/SystemLocale.h"

#include <QLocale>

namespace qx {

std::string systemLocaleName() { return QLocale::system().name().toStdString(); }

}  // namespace qx
