#include "tools/gallery/Gallery.h"

#include "app/design/QX.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace qx::gallery {

namespace {
std::vector<GalleryEntry>& list() {
    static std::vector<GalleryEntry> l;
    return l;
}
}  // namespace

namespace {
std::vector<std::function<void()>>& endings() {
    static std::vector<std::function<void()>> e;
    return e;
}
}  // namespace

void atPictureEnd(std::function<void()> cancel) { endings().push_back(std::move(cancel)); }

void endPicture() {
    auto due = std::move(endings());
    endings().clear();
    for (auto& fn : due) fn();
}

void add(GalleryEntry entry) { list().push_back(std::move(entry)); }
const std::vector<GalleryEntry>& entries() { return list(); }

QWidget* column(QWidget* host, const std::vector<QWidget*>& items, int spacing, int margin) {
    auto* lay = new QVBoxLayout(host);
    lay->setContentsMargins(margin, margin, margin, margin);
    lay->setSpacing(spacing);
    for (QWidget* w : items) lay->addWidget(w);
    lay->addStretch(1);
    return host;
}

QWidget* row(const std::vector<QWidget*>& items, int spacing) {
    auto* w = new QWidget;
    auto* lay = new QHBoxLayout(w);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(spacing);
    for (QWidget* i : items) lay->addWidget(i);
    lay->addStretch(1);
    return w;
}

QWidget* caption(const QString& text) {
    auto* l = new QLabel;
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    l->setFont(QX::font(11.5, QFont::DemiBold));
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, QX::color(QX::muted));
    l->setPalette(p);
    return l;
}

}  // namespace qx::gallery
