#pragma once
// The compact screen of the flyout window: header with the status dot and the
// open button, the main page (status line, power button, server card, quick
// settings) or the server page with its search, the sign-in body when nobody is
// signed in, and the footer with open and quit. A view over FlyoutBinding and
// TrayFlyoutActions; its own state lives only while it is on screen.
#include "app/features/tray/TrayFlyoutActions.h"
#include "app/features/tray/TrayFlyoutModel.h"

#include <QPointer>
#include <QWidget>

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QHBoxLayout;
class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace qx {

class Clock;
class SeenTimer;
class PowerButton;
class QXField;

class TrayFlyout : public QWidget {
    Q_OBJECT
public:
    // clock nullptr: the process-wide clock.
    TrayFlyout(FlyoutBinding binding, TrayFlyoutActions actions, Clock* clock = nullptr, QWidget* parent = nullptr);
    ~TrayFlyout() override;

    void sync();
    bool serverPageShown() const { return serverPage_; }
    void showServerPage();
    void showMainPage();  // search text cleared
    bool autostartFailed() const { return autostartFailed_; }
    bool autoStart() const { return autoStart_.value_or(false); }
    QXField* searchField() const { return server_.search; }

    static constexpr int kHeaderHeight = 52, kFooterHeight = 48, kRadius = 16, kTileHeight = 42, kRowHeight = 44;

protected:
    void paintEvent(QPaintEvent*) override;
    // Escape on the server page goes back to the main page.
    void keyPressEvent(QKeyEvent*) override;

private:
    // What the body is made of; everything else is updated in place, so a
    // control under the pointer lives through the state's notifications.
    struct Shape {
        bool loggedIn = false, serverPage = false, adblockEnabled = false, autostartFailed = false;
        std::string lang;
        bool operator==(const Shape&) const = default;
    };
    class PressHold;

    void buildHeader();
    void buildFooter();
    Shape shapeNow() const;
    void syncBody();
    void rebuildBody();
    void updateMainPage();
    void updateRows();
    void replaceRows();
    // The error view in the body's place, reported as a UI error.
    void showBuildError(std::exception_ptr error);
    void forgetParts();
    // After a rebuild: Tab order header, body, footer; the focus back on the control it was on.
    void keepFocus(const QString& key, bool ring);
    QWidget* signInBody();
    QWidget* mainPage();
    QWidget* serverPage();
    QWidget* serverRows();
    QWidget* tile(const char* key, int icon, const QString& label, bool value, std::function<void(bool)> act);
    void tick();
    void act(const char* action);
    void onGame(bool on);
    void onAutoStart(bool on);
    void chooseOptimal();
    void chooseLocation(const Loc& loc);
    void chooseServer(ServerModel server);

    static Task<void> autoStartFlow(QPointer<TrayFlyout> self, TrayFlyoutActions a, bool on);
    static Task<void> optimalFlow(FlyoutBinding b, VpnConn conn);
    static Task<void> serverFlow(FlyoutBinding b, ServerModel server);

    FlyoutBinding b_;
    TrayFlyoutActions a_;
    std::unique_ptr<SeenTimer> ticker_;
    std::unique_ptr<PressHold> hold_;
    FlyoutInputs in_;
    std::optional<Shape> shape_;  // of the body that stands
    bool failed_ = false;         // the body is the error view

    bool serverPage_ = false;
    QString searchText_;
    int mainScroll_ = 0;
    std::optional<bool> autoStart_;
    bool autostartFailed_ = false;

    QWidget* header_ = nullptr;
    QWidget* footer_ = nullptr;
    QWidget* backButton_ = nullptr;
    QWidget* dot_ = nullptr;
    QVBoxLayout* bodyHost_ = nullptr;
    QWidget* body_ = nullptr;
    // What a notification updates on the main page, and the server page's parts.
    struct MainParts {
        QScrollArea* scroll = nullptr;
        QLabel* status = nullptr;
        PowerButton* power = nullptr;
        QHBoxLayout* cardRow = nullptr;
        QWidget* cardFlag = nullptr;
        std::optional<std::string> cardFlagCode;  // the country drawn; none: the lightning icon
        QLabel* cardTitle = nullptr;
        QLabel* ipLine = nullptr;
    } main_;
    struct ServerParts {
        QXField* search = nullptr;
        QWidget* rowsHost = nullptr;
        QVBoxLayout* rowsLayout = nullptr;
        std::vector<FlyoutRow> rows;  // what its list shows
    } server_;
};

}  // namespace qx
