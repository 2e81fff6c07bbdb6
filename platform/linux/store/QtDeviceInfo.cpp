#include "platform/linux/store/QtDeviceInfo.h"

#include <QSysInfo>

namespace qx {

Task<std::string> QtDeviceInfo::computerName() { co_return QSysInfo::machineHostName().toStdString(); }

}  // namespace qx
