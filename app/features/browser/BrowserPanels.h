#pragma once
// The browser's smaller panels: the VPN banner, the new-tab page, the
// floating message at the bottom and the long-press sheet.
#include "app/core/browser/HitMenu.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

namespace qx {
class FocusRing;
class Timer;
}
namespace qx::browser {
class BrowserScreenState;
struct Tab;
}  // namespace qx::browser

namespace qx::browser {

class Spinner;

// Shown while the tunnel is not on: "connecting" with a spinner, or the prompt
// with its button; a click anywhere on it connects, and so do Enter and Space
// when Tab reached it (it is read as that button, the prompt its description).
class VpnBanner : public QWidget {
    Q_OBJECT
public:
    VpnBanner(BrowserScreenState& state, QWidget* parent = nullptr);
    void sync();
    bool connecting() const { return connecting_; }
    QString text() const;
    bool showsFocusRing() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void focusInEvent(QFocusEvent*) override;
    void focusOutEvent(QFocusEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void connectNow();
    BrowserScreenState& state_;
    Spinner* spinner_;
    FocusRing* ring_;
    bool connecting_ = false;
};

// The page over a tab that has not navigated yet.
class NewTabPage : public QWidget {
    Q_OBJECT
public:
    NewTabPage(BrowserScreenState& state, std::function<void()> focusAddress, QWidget* parent = nullptr);
    void sync();
    // The ad-block line: "on" (shield, accent) or "hint" (bulb, warning).
    QString adBlockLine() const { return adBlockOn_ ? QStringLiteral("on") : QStringLiteral("hint"); }
    bool showsVpnPrompt() const { return vpnPrompt_; }
    QRectF searchBox() const;
    void clickSearchBox();

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    BrowserScreenState& state_;
    std::function<void()> focusAddress_;
    bool adBlockOn_ = false;
    bool vpnPrompt_ = false;
};

// A floating message at the bottom of the page for a while, with an optional action.
class Snack : public QWidget {
    Q_OBJECT
public:
    explicit Snack(QWidget* page);
    ~Snack() override;
    void show(const QString& text, std::int64_t ms, const QString& action, std::function<void()> onAction);
    QString text() const { return text_; }
    QString action() const { return action_; }
    void place();

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    QRectF actionRect() const;
    QString text_;
    QString action_;
    std::function<void()> onAction_;
    std::unique_ptr<Timer> timer_;
};

// The modal sheet of a long press: the address, then the link's and the image's
// entries. The keyboard stays in it: Tab and the arrows go round the entries,
// Enter or Space chooses one, Escape closes it.
class HitMenuSheet : public QWidget {
    Q_OBJECT
public:
    struct Entry {
        QString key;  // the translation key of its label
        std::function<void()> action;
    };
    HitMenuSheet(QWidget* page, BrowserScreenState& state, HitMenu menu, std::function<void()> onClosed);
    ~HitMenuSheet() override;
    const std::vector<Entry>& entries() const { return entries_; }
    QString headline() const;
    // Closes the sheet, then runs the entry (what a click on it does).
    void choose(int index);
    void dismiss();
    // The entry's control (Tab stop, read as a button).
    QWidget* entryButton(int index) const;

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    QRectF cardRect() const;
    QRectF entryRect(int index) const;
    void placeEntries();
    int dividerBefore_ = -1;
    HitMenu menu_;
    std::vector<Entry> entries_;
    std::vector<QWidget*> buttons_;
    std::function<void()> onClosed_;
    bool closed_ = false;
};

}  // namespace qx::browser
