#include "platform/linux/ModuleFolder.h"

#include <QFileInfo>
#include <QString>

#include <dlfcn.h>

namespace qx {

std::string moduleFolderOf(const void* address) {
    Dl_info info{};
    if (!dladdr(address, &info) || !info.dli_fname) return {};
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath().toStdString();
}

}  // namespace qx
