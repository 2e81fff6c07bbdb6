#pragma once
// The downloads page over the tab area: the video tasks of the video
// downloader and the file downloads of the download manager, each section
// rebuilt on its owner's notification, with cancel, delete and open.
#include "app/design/Icons.h"

#include <QWidget>

#include <string>

class QHBoxLayout;
class QScrollArea;
class QVBoxLayout;

namespace qx {
class AnimationController;
class FocusRing;
class DownloadManager;
class VideoDownloader;
}  // namespace qx

namespace qx::browser {
class BrowserScreenState;
struct Tab;
}  // namespace qx::browser

namespace qx::browser {

class IconButton;

class DownloadsPage : public QWidget {
    Q_OBJECT
public:
    DownloadsPage(BrowserScreenState& state, QWidget* parent = nullptr);
    ~DownloadsPage() override;

    // Rebuilt from the owners (also done on their notifications).
    void syncVideos();
    void syncFiles();
    QWidget* videoSection() const { return videoSection_; }
    bool showsEmptyState() const;
    int videoRows() const;
    int fileRows() const;
    IconButton* doneButton() const { return done_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    BrowserScreenState& state_;
    // The owners outlive the screen, whose state goes before its child widgets.
    VideoDownloader& videos_;
    DownloadManager& files_;
    IconButton* done_;
    QWidget* videoSection_;
    QVBoxLayout* videoList_;
    QScrollArea* fileScroll_;
    QWidget* fileBody_;
    QVBoxLayout* fileList_;
    QWidget* empty_;
    std::uint64_t videoSub_ = 0;
    std::uint64_t fileSub_ = 0;
};

// One row: a mark, the name, an optional bar, a status line and its buttons; a
// row with an open action reacts to a click, and to Enter or Space once Tab
// reached it. Read as its name with the status line (and the share done).
class DownloadRow : public QWidget {
    Q_OBJECT
public:
    DownloadRow(QXIcon mark, QRgb markColor, QString name, QString status, QRgb statusColor, double barValue,
                bool showBar, double barThickness, std::function<void()> onOpen, QWidget* parent = nullptr);
    void addButton(QWidget* button);
    void addSign(QXIcon icon, QRgb color);
    QString name() const { return name_; }
    QString status() const { return status_; }
    QXIcon mark() const { return mark_; }
    bool hasBar() const { return showBar_; }
    double barValue() const { return barValue_; }
    // A bar whose share is not known sweeps (only while the row is on screen).
    bool indeterminate() const { return sweep_ != nullptr; }
    bool sweeping() const;
    bool opens() const { return static_cast<bool>(onOpen_); }
    void click() {
        if (onOpen_) onOpen_();
    }
    bool showsFocusRing() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void focusInEvent(QFocusEvent*) override;
    void focusOutEvent(QFocusEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    FocusRing* ring_;
    QXIcon mark_;
    QRgb markColor_;
    QString name_, status_;
    QRgb statusColor_;
    double barValue_;
    bool showBar_;
    double barThickness_;
    std::function<void()> onOpen_;
    QHBoxLayout* buttons_;
    std::vector<std::pair<QXIcon, QRgb>> signs_;
    AnimationController* sweep_ = nullptr;
};

}  // namespace qx::browser
