#pragma once
// The root of the application's view tree under the desktop shell's mode: in the
// flyout mode the normal screens stay mounted with all their state but offstage
// (not painted, not reachable, animations stopped) and a fresh tray flyout fills
// the window; in the full and hidden modes the screens show and the flyout is gone.
#include "app/core/desktop/WinWindowMode.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>

namespace qx {

class WinDesktop;

class WinModeSwitch : public QWidget {
    Q_OBJECT
public:
    // makeFlyout builds the flyout at every opening (its state starts afresh).
    WinModeSwitch(WinDesktop& desktop, QWidget* content, std::function<QWidget*()> makeFlyout,
                  QWidget* parent = nullptr);
    ~WinModeSwitch() override;

    QWidget* content() const { return content_; }
    QWidget* flyout() const { return flyout_; }
    WinWindowMode shownMode() const { return mode_; }

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void follow(WinWindowMode mode);

    WinDesktop& desktop_;
    QWidget* content_;
    std::function<QWidget*()> makeFlyout_;
    QPointer<QWidget> flyout_;
    WinWindowMode mode_ = WinWindowMode::full;
    std::uint64_t listener_ = 0;
};

}  // namespace qx
