#include "app/features/browser/DownloadsPage.h"

#include "app/core/browser/BrowserScreenState.h"

#include "app/design/Texts.h"
#include "base/async/Combinators.h"
#include "app/core/browser/DownloadsView.h"
#include "base/async/Clock.h"
#include "app/core/tv/FocusRing.h"
#include "app/design/Accessible.h"
#include "app/design/Animation.h"
#include "app/design/FocusMemory.h"
#include "app/design/LinearProgress.h"
#include "app/design/QX.h"
#include "app/features/browser/BrowserParts.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace qx::browser {

namespace {

QXIcon markOf(FileMark m) {
    switch (m) {
    case FileMark::androidPackage: return QXIcon::android;
    case FileMark::image: return QXIcon::image;
    case FileMark::film: return QXIcon::movie;
    case FileMark::audio: return QXIcon::audio;
    case FileMark::archive: return QXIcon::archive;
    case FileMark::pdf: return QXIcon::pdf;
    case FileMark::plain: return QXIcon::file;
    }
    return QXIcon::file;
}

// Rows go later, not now: the button being clicked may be in one of them.
void clearLayout(QVBoxLayout* l) {
    while (QLayoutItem* it = l->takeAt(0)) {
        if (QWidget* w = it->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete it;
    }
}

// The task's answer of open, shown as it came.
Task<void> openVideo(VideoDownloader* videos, VideoDownloader::TaskPtr task, QPointer<QWidget> page,
                     BrowserScreenState* state) {
    std::optional<std::string> answer;
    try {
        answer = co_await videos->open(task);
    } catch (const std::exception& e) {
        answer = e.what();
    }
    if (answer && page) state->_snack(*answer);
}

Task<void> openFile(BrowserScreenState* state, DownloadManager::ItemPtr item) {
    co_await state->_openDownload(std::move(item));
}

// A control's key across the rebuilds: its owner's entry, and which control of the row.
QString rowKey(const void* entry, const char* part) {
    return QString::number(reinterpret_cast<quintptr>(entry)) + QLatin1Char('/') + QLatin1String(part);
}

}  // namespace

DownloadRow::DownloadRow(QXIcon mark, QRgb markColor, QString name, QString status, QRgb statusColor, double barValue,
                         bool showBar, double barThickness, std::function<void()> onOpen, QWidget* parent)
    : QWidget(parent), ring_(new FocusRing(this)), mark_(mark), markColor_(markColor), name_(std::move(name)),
      status_(std::move(status)), statusColor_(statusColor), barValue_(barValue), showBar_(showBar),
      barThickness_(barThickness), onOpen_(std::move(onOpen)) {
    setFixedHeight(showBar_ ? 72 : 64);
    ring_->setRadius(14);
    if (onOpen_) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
    }
    AccessibleFacts facts;
    facts.role = onOpen_ ? QAccessible::Button : QAccessible::ListItem;
    facts.name = [this] { return name_; };
    facts.description = [this] {
        if (!showBar_ || barValue_ < 0) return status_;
        return status_ + QStringLiteral(", ") + QString::number(qRound(std::clamp(barValue_, 0.0, 1.0) * 100)) +
               QStringLiteral(" %");
    };
    if (onOpen_) facts.press = [this] { click(); };
    setAccessibleFacts(this, std::move(facts));
    if (showBar_ && barValue_ < 0) {
        sweep_ = new AnimationController(LinearProgress::kSweepMs, this);
        connect(sweep_, &AnimationController::valueChanged, this, [this] { update(); });
    }
    buttons_ = new QHBoxLayout(this);
    buttons_->setContentsMargins(0, 0, 10, 0);
    buttons_->setSpacing(2);
    buttons_->addStretch(1);
}

void DownloadRow::addButton(QWidget* button) { buttons_->addWidget(button); }

void DownloadRow::addSign(QXIcon icon, QRgb color) {
    signs_.emplace_back(icon, color);
    auto* spacer = new QWidget(this);
    spacer->setFixedSize(30, 30);
    buttons_->insertWidget(1, spacer);
    update();
}

void DownloadRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QX::color(QX::hairline), 1));
    p.setBrush(QX::color(QX::cardFill));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    drawIcon(p, QRectF(14, (height() - 28) / 2.0, 28, 28), mark_, QX::color(markColor_), 24);
    int right = width() - 12;
    for (int i = 0; i < buttons_->count(); ++i)
        if (QWidget* w = buttons_->itemAt(i)->widget()) right = std::min(right, w->x() - 8);
    const double left = 54;
    p.setPen(QX::color(QX::text));
    p.setFont(QX::font(14, QFont::DemiBold));
    double y = showBar_ ? 10 : 12;
    p.drawText(QRectF(left, y, right - left, 20), Qt::AlignVCenter | Qt::AlignLeft | ownTextOrder(name_),
               p.fontMetrics().elidedText(name_, Qt::ElideRight, int(right - left)));
    y += 24;
    if (showBar_) {
        const QRectF track(left, y, right - left, barThickness_);
        p.setPen(Qt::NoPen);
        p.setBrush(QX::withOpacity(QX::accent, 0.15));
        p.drawRoundedRect(track, barThickness_ / 2, barThickness_ / 2);
        p.setBrush(QX::color(QX::accent));
        if (sweep_) {
            // A third of the track, entering at the left and leaving at the right, as the kit's bar.
            p.save();
            QPainterPath clip;
            clip.addRoundedRect(track, barThickness_ / 2, barThickness_ / 2);
            p.setClipPath(clip);
            const double seg = track.width() / 3;
            const double x = track.left() - seg + curves::easeOut(sweep_->value()) * (track.width() + seg);
            p.drawRoundedRect(QRectF(x, track.top(), seg, barThickness_), barThickness_ / 2, barThickness_ / 2);
            p.restore();
        } else {
            const double v = std::clamp(barValue_, 0.0, 1.0);
            p.drawRoundedRect(QRectF(track.left(), track.top(), track.width() * v, barThickness_), barThickness_ / 2,
                              barThickness_ / 2);
        }
        y += barThickness_ + 6;
    }
    p.setPen(QX::color(statusColor_));
    p.setFont(QX::font(12));
    p.drawText(QRectF(left, y, right - left, 18), Qt::AlignVCenter | Qt::AlignLeft | ownTextOrder(status_),
               p.fontMetrics().elidedText(status_, Qt::ElideRight, int(right - left)));
    for (std::size_t i = 0; i < signs_.size(); ++i) {
        QWidget* spacer = buttons_->itemAt(static_cast<int>(i) + 1)->widget();
        if (spacer) drawIcon(p, QRectF(spacer->geometry()), signs_[i].first, QX::color(signs_[i].second), 20);
    }
}

bool DownloadRow::sweeping() const { return sweep_ && sweep_->isAnimating(); }

// Rows are made anew on every change of their owner: the sweep takes its place from the clock, so
// it runs on smoothly across the new rows.
void DownloadRow::showEvent(QShowEvent*) {
    if (!sweep_ || sweep_->isAnimating()) return;
    const std::int64_t period = LinearProgress::kSweepMs;
    sweep_->setValue(static_cast<double>(Clock::instance().monotonicMs() % period) / static_cast<double>(period));
    sweep_->repeat();
}

void DownloadRow::hideEvent(QHideEvent*) {
    if (sweep_) sweep_->stop();
}

void DownloadRow::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) click();
}

bool DownloadRow::showsFocusRing() const { return ring_->ringShown(); }

void DownloadRow::keyPressEvent(QKeyEvent* e) {
    if (onOpen_ && isPressKey(*e)) {
        click();
        return;
    }
    QWidget::keyPressEvent(e);
}

void DownloadRow::focusInEvent(QFocusEvent* e) {
    ring_->focusIn(*e);
    QWidget::focusInEvent(e);
}

void DownloadRow::focusOutEvent(QFocusEvent* e) {
    ring_->focusOut(*e);
    QWidget::focusOutEvent(e);
}

void DownloadRow::resizeEvent(QResizeEvent* e) {
    ring_->sync();
    QWidget::resizeEvent(e);
}

DownloadsPage::DownloadsPage(BrowserScreenState& state, QWidget* parent)
    : QWidget(parent), state_(state), videos_(state.videos()), files_(state.downloads()) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(20, 14, 20, 14);
    col->setSpacing(12);
    auto* header = new QHBoxLayout;
    auto* title = new QLabel;
    title->setTextFormat(Qt::PlainText);
    title->setText(qtr("dl_title"));
    title->setFont(QX::font(20, QFont::ExtraBold));
    QPalette pal = title->palette();
    pal.setColor(QPalette::WindowText, QX::color(QX::text));
    title->setPalette(pal);
    header->addWidget(title, 1);
    done_ = new IconButton(QXIcon::check, qtr("done"), [this] { state_.closeDownloads(); }, {38, 38}, this);
    done_->setColor(QX::accent);
    header->addWidget(done_);
    col->addLayout(header);

    videoSection_ = new QWidget(this);
    videoList_ = new QVBoxLayout(videoSection_);
    videoList_->setContentsMargins(0, 0, 0, 0);
    videoList_->setSpacing(8);
    col->addWidget(videoSection_);

    fileScroll_ = new QScrollArea(this);
    fileScroll_->setFrameShape(QFrame::NoFrame);
    fileScroll_->setWidgetResizable(true);
    fileScroll_->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    fileScroll_->setFocusPolicy(Qt::NoFocus);  // its rows and buttons are the stops
    fileBody_ = new QWidget;
    fileList_ = new QVBoxLayout(fileBody_);
    fileList_->setContentsMargins(0, 0, 0, 0);
    fileList_->setSpacing(8);
    fileScroll_->setWidget(fileBody_);
    col->addWidget(fileScroll_, 1);

    empty_ = new QWidget(this);
    auto* emptyCol = new QVBoxLayout(empty_);
    emptyCol->addStretch(1);
    auto* mark = new QLabel;
    mark->setAlignment(Qt::AlignCenter);
    mark->setPixmap(iconPixmap(QXIcon::downloadDone, QX::color(QX::muted), 44, devicePixelRatioF()));
    emptyCol->addWidget(mark);
    auto* emptyText = new QLabel;
    emptyText->setTextFormat(Qt::PlainText);
    emptyText->setText(qtr("dl_empty"));
    emptyText->setAlignment(Qt::AlignCenter);
    emptyText->setFont(QX::font(14));
    QPalette mp = emptyText->palette();
    mp.setColor(QPalette::WindowText, QX::color(QX::muted));
    emptyText->setPalette(mp);
    emptyCol->addWidget(emptyText);
    emptyCol->addStretch(1);
    col->addWidget(empty_, 1);

    const QPointer<DownloadsPage> self(this);
    // Rows are made anew on every notice (progress included): the keyboard stays on its row.
    videoSub_ = videos_.changed().connect([self] {
        if (self) keepFocusAcross(self, [self] { self->syncVideos(); });
    });
    fileSub_ = files_.changed().connect([self] {
        if (self) keepFocusAcross(self, [self] { self->syncFiles(); });
    });
    syncVideos();
    syncFiles();
}

DownloadsPage::~DownloadsPage() {
    videos_.changed().disconnect(videoSub_);
    files_.changed().disconnect(fileSub_);
}

void DownloadsPage::syncVideos() {
    clearLayout(videoList_);
    VideoDownloader* videos = &videos_;
    const auto& tasks = videos->tasks();
    videoSection_->setVisible(!tasks.empty());
    const QPointer<QWidget> page(this);
    BrowserScreenState* st = &state_;
    for (const auto& t : tasks) {
        const VideoMark m = videoMarkFor(t->status);
        const QXIcon icon = m == VideoMark::film ? QXIcon::movie : m == VideoMark::error ? QXIcon::error : QXIcon::download;
        const QRgb color = m == VideoMark::film ? QX::accent : m == VideoMark::error ? QX::errorRed : QX::muted;
        std::function<void()> open;
        if (t->status == VdStatus::done) open = [videos, t, page, st] { spawn(openVideo(videos, t, page, st), "video open"); };
        auto* row = new DownloadRow(icon, color, QString::fromStdString(t->title), QString::fromStdString(t->statusText),
                                    QX::muted, t->progress, videoShowsBar(t->status), 5, open);
        setFocusKey(row, rowKey(t.get(), "row"));
        IconButton* end = nullptr;
        if (t->status == VdStatus::done)
            end = new IconButton(QXIcon::deleteIcon, qtr("dl_delete"), [videos, t] { videos->removeTask(t); }, {32, 32});
        else
            end = new IconButton(QXIcon::close, qtr("dl_cancel"), [videos, t] { videos->cancel(t); }, {32, 32});
        setFocusKey(end, rowKey(t.get(), "end"));
        row->addButton(end);
        videoList_->addWidget(row);
    }
}

void DownloadsPage::syncFiles() {
    clearLayout(fileList_);
    DownloadManager* files = &files_;
    const auto& items = files->items();
    empty_->setVisible(items.empty());
    fileScroll_->setVisible(!items.empty());
    BrowserScreenState* st = &state_;
    for (const auto& it : items) {
        const bool done = it->status == DlStatus::done;
        std::function<void()> open;
        if (done) open = [st, it] { spawn(openFile(st, it), "file open"); };
        auto* row = new DownloadRow(markOf(iconFor(it->name)), done ? QX::accent : QX::muted, QString::fromStdString(it->name),
                                    QString::fromStdString(fileStatusLine(*it)),
                                    it->status == DlStatus::error ? QX::errorRed : QX::muted,
                                    it->total > 0 ? it->progress() : -1, it->status == DlStatus::downloading, 4, open);
        setFocusKey(row, rowKey(it.get(), "row"));
        if (it->status == DlStatus::downloading) {
            auto* stop = new IconButton(QXIcon::stop, qtr("dl_cancel"), [files, it] { files->cancel(it); }, {32, 32});
            setFocusKey(stop, rowKey(it.get(), "stop"));
            row->addButton(stop);
        }
        if (done) row->addSign(QXIcon::openInNew, QX::accent);
        auto* del = new IconButton(QXIcon::deleteIcon, qtr("dl_delete"), [files, it] { files->remove(it); }, {32, 32});
        setFocusKey(del, rowKey(it.get(), "delete"));
        row->addButton(del);
        fileList_->addWidget(row);
    }
    fileList_->addStretch(1);
}

bool DownloadsPage::showsEmptyState() const { return !empty_->isHidden(); }
int DownloadsPage::videoRows() const { return videoList_->count(); }
int DownloadsPage::fileRows() const { return std::max(0, fileList_->count() - 1); }

void DownloadsPage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QX::color(QX::background));
}

}  // namespace qx::browser
