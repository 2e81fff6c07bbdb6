#include "platform/qt/QtClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>

#include <stdexcept>

namespace qx {

Task<void> QtClipboard::writeImage(std::vector<std::uint8_t> encoded) {
    QImage image;
    if (!image.loadFromData(encoded.data(), static_cast<int>(encoded.size())))
        throw std::runtime_error("not an image this clipboard can take");
    QClipboard* cb = QGuiApplication::clipboard();
    if (!cb) throw std::runtime_error("no clipboard");
    cb->setImage(image);
    co_return;
}

Task<void> QtClipboard::writeText(std::string text) {
    QClipboard* cb = QGuiApplication::clipboard();
    if (!cb) throw std::runtime_error("no clipboard");
    cb->setText(QString::fromStdString(text));
    co_return;
}

}  // namespace qx
