// Gallery pictures of the update dialog: offered, downloading with a known
// share, and a mandatory update whose download failed.
#include "base/async/Deferred.h"
#include "app/features/update/WinUpdateDialog.h"
#include "tools/gallery/Gallery.h"

#include <stdexcept>
#include <vector>

namespace qx::gallery {

namespace {

Task<void> waitFor(Deferred<void> d) { co_await d; }

// A download that does not end while the picture is up.
Task<void> downloadingAt43(UpdateInfo, std::function<void(double)> progress) {
    auto d = unanswered<void>();
    progress(0.43);
    return waitFor(d);
}

Task<void> failing(UpdateInfo, std::function<void(double)>) {
    throw std::runtime_error("unzip failed: tar: Error opening archive");
    co_return;
}

void dialog(QWidget* host, UpdateInfo info, detail::WinUpdateDialog::Apply apply) {
    new detail::WinUpdateDialog(host, std::move(info), std::move(apply), [] {});
}

// The download starts once the dialog is on screen: only then does it take the share and the failure.
void startUpdate(QWidget* host) {
    if (auto* d = host->findChild<detail::WinUpdateDialog*>()) d->updateNow();
}

const UpdateInfo kOffer{"0.0.40", "https://example.invalid/quorvex-win.zip", false};
const UpdateInfo kMandatory{"0.0.41", "https://example.invalid/quorvex-win.zip", true};

const GalleryRegistration registration({
    {"update_dialog", {400, 420}, [](QWidget* host, GalleryContext&) { dialog(host, kOffer, failing); }},
    {"update_dialog_downloading", {400, 420},
     [](QWidget* host, GalleryContext&) { dialog(host, kOffer, downloadingAt43); }, startUpdate},
    {"update_dialog_failed", {400, 420}, [](QWidget* host, GalleryContext&) { dialog(host, kMandatory, failing); },
     startUpdate},
});

}  // namespace

}  // namespace qx::gallery
