#pragma once
// The server list tab: optimal (measured servers under the automatic choice),
// all (countries, and inside one its locations) and favourites, with a search
// over the last two. Every choice starts a connection and hands back to the
// connect tab (onPicked). A thin view over ServersBinding: it keeps only its
// own view state and rebuilds on every change of the application state.
#include "app/core/state/AppTypes.h"
#include "app/features/servers/ServersBinding.h"
#include "app/features/servers/ServersView.h"

#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

class QStackedLayout;

namespace qx {

template <typename T>
class SharedResult;
class AppState;
class FadeInUp;
class LazyList;
class OneLineText;
class QXField;
class TvFocusable;

class ServersScreen : public QWidget {
    Q_OBJECT
public:
    enum class OptimalPhase { measuring, empty, list };
    // Wheel travel at the top of the measured list that counts as a pull (two notches).
    static constexpr int kPullDelta = 240;
    static constexpr std::int64_t kPullResetMs = 700;

    ServersScreen(ServersBinding binding, std::function<void()> onPicked, QWidget* parent = nullptr);
    ~ServersScreen() override;

    // Rebuilds from the state (also on every change signal).
    void sync();
    // Back: closes the search first, then the open country; false when there was neither.
    bool handleBack();
    void selectTab(int tab);
    void toggleSearch();
    void openCountry(const std::string& code);
    void chooseLocation(const Loc& loc);
    void connectAuto();
    void connectRow(const ServerModel& server);
    // A new, forced measurement; pulled: by the pull gesture (haptic and indicator).
    void remeasure(bool pulled);

    const ServersViewState& viewState() const { return st_; }
    const ServersView& view() const { return view_; }
    OptimalPhase optimalPhase() const;
    // The pull indicator spins.
    bool refreshing() const { return refreshing_; }
    const std::vector<OptimalServer>* optimalRows() const;

    QXField* searchField() const { return field_; }
    LazyList* list() const { return list_; }
    QWidget* emptyText() const;
    TvFocusable* tabButton(int tab) const;
    TvFocusable* searchButton() const { return searchBtn_; }
    TvFocusable* backButton() const { return backBtn_; }
    QWidget* optimalView() const;
    // Wheel travel gathered towards a pull (tests).
    int pulled() const;
    TvFocusable* autoCard() const { return autoCard_; }
    std::vector<TvFocusable*> optimalRowButtons() const { return optimalRowBtns_; }
    QWidget* optimalBody() const { return optimalBody_; }

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    class PullArea;
    void syncViews();
    void syncHead();
    void syncField();
    void syncList();
    void syncOptimal();
    void buildHead();
    void startMeasure(bool force);
    void finishChoice(const ServerModel& server, std::optional<ChoiceSource> source, bool warnBlocked,
                      bool manual);
    void dropFieldFocus();
    void replayEntrance();
    static Task<void> watchMeasure(QPointer<ServersScreen> self, SharedResult<std::vector<OptimalServer>> result,
                                   int gen);

    ServersBinding b_;
    std::function<void()> onPicked_;
    Clock* clock_;
    ServersViewState st_;
    // What the list showed at the last sync (tab, open country, search): the same list again keeps the focus.
    std::tuple<int, std::optional<std::string>, std::string> listShown_;
    ServerGroups groups_;  // kept between builds: a keystroke filters without regrouping
    ServersView view_;
    std::set<std::string> favourites_;
    bool autoOptimal_ = true;

    // Top row and search field.
    QWidget* head_ = nullptr;
    std::string headKey_;
    std::array<TvFocusable*, 3> tabBtns_{};
    TvFocusable* searchBtn_ = nullptr;
    TvFocusable* backBtn_ = nullptr;
    QXField* field_ = nullptr;
    bool settingField_ = false;

    // Content.
    QStackedLayout* stack_ = nullptr;
    QWidget* spinnerPage_ = nullptr;
    QWidget* listPage_ = nullptr;
    FadeInUp* listFade_ = nullptr;
    LazyList* list_ = nullptr;
    OneLineText* empty_ = nullptr;
    std::string entranceKey_;

    // The optimal tab.
    PullArea* optimalArea_ = nullptr;
    QWidget* optimalBody_ = nullptr;
    TvFocusable* autoCard_ = nullptr;
    std::vector<TvFocusable*> optimalRowBtns_;
    std::string optimalKey_;
    int shownRows_ = -1;  // rows of the measured list on screen, -1 while none
    int shownGen_ = 0;
    // The measurement the tab shows; none until the tab is first built.
    std::unique_ptr<SharedResult<std::vector<OptimalServer>>> optimal_;
    int optimalGen_ = 0;
    bool refreshing_ = false;
};

}  // namespace qx
