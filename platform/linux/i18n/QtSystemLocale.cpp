// The system locale name elsewhere: Qt's view of the system locale.
#include "app/core/i18n/DeviceLang.h"

#include <QLocale>

namespace qx {

std::string systemLocaleName() { return QLocale::system().name().toStdString(); }

}  // namespace qx
