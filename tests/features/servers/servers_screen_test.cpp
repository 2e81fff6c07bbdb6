// The server list screen on the offscreen platform over a fake binding: back
// keys, search and tabs, rows and hearts, the choice of a location, the optimal
// tab's measurement, pull and remeasure, the lazy list, and every text following
// a language change at once.
#include "base/async/Deferred.h"
#include "app/core/i18n/Places.h"
#include "app/core/i18n/Translate.h"
#include "app/core/state/AppStateNotifier.h"
#include "app/core/tv/TvFocusable.h"
#include "app/design/LazyList.h"
#include "app/design/QXButton.h"
#include "app/design/QXField.h"
#include "app/design/QXToast.h"
#include "app/features/servers/ServersParts.h"
#include "app/design/Accessible.h"
#include "app/features/servers/ServersScreen.h"
#include "DesignTestSupport.h"
#include "LangGuard.h"
#include "ShownTexts.h"
#include "sim/fakes/RecordingHaptics.h"
#include "tests/support/Cancel.h"

#include "sim/fakes/ServerRows.h"

#include <gtest/gtest.h>

#include <QAccessible>

#include <QLineEdit>
#include <QWheelEvent>

#include <memory>

namespace {

using qx::Deferred;
using qx::OptimalServer;
using qx::ServerModel;
using qx::ServersScreen;
using qx::ServersViewState;

using qx::sim::serverRow;

// What the screen reads and what it asked for, in order.
struct FakeServers {
    std::vector<ServerModel> servers;
    std::set<std::string> favourites;
    bool loading = false;
    bool autoOptimal = true;
    int loads = 0;
    std::vector<bool> measures;  // force flags
    std::vector<Deferred<std::vector<OptimalServer>>> answers;
    qx::ChoiceSource source{"VN", "VN", "b", 0};
    std::vector<std::string> calls;
    qx::AppStateNotifier notifier{nullptr};

    FakeServers() = default;
    FakeServers(const FakeServers&) = delete;
    FakeServers& operator=(const FakeServers&) = delete;
    ~FakeServers() { qx::test::cancelAll(answers); }  // measurements left unanswered fail at the end

    void changed() { emit notifier.changed(); }

    qx::ServersBinding binding(qx::Clock& clock) {
        qx::ServersBinding b;
        b.read = [this] { return qx::ServersInputs{&servers, &favourites, loading, autoOptimal}; };
        b.notifier = &notifier;
        b.loadServers = [this] { ++loads; };
        b.measureOptimal = [this](bool force) {
            measures.push_back(force);
            answers.emplace_back();
            return answers.back().task();
        };
        b.optimalSource = [this] { return std::optional<qx::ChoiceSource>(source); };
        b.pickInLoc = [this](const std::string& key) -> std::optional<ServerModel> {
            for (const auto& s : servers)
                if (s.locKey() == key) return s;
            return std::nullopt;
        };
        b.selectLocation = [this](const ServerModel& s) { calls.push_back("select:" + s.id); };
        b.setAutoOptimal = [this] { calls.push_back("auto"); };
        b.connectTo = [this](const ServerModel& s, std::optional<qx::ChoiceSource> src) {
            calls.push_back("connect:" + s.id + ":" + (src ? src->src : "none"));
        };
        b.toggleFavorite = [this](const std::string& key) { calls.push_back("fav:" + key); };
        b.precacheFlag = [this](const std::string& cc) { calls.push_back("flag:" + cc); };
        b.clock = &clock;
        return b;
    }
};

class ServersScreenTest : public ::testing::Test {
protected:
    LangGuard lang{"en"};
    qx::sim::ScopedVirtualClock vclock;
    qx::sim::VirtualClock& clock = *vclock;
    qx::sim::RecordingHaptics haptics;
    FakeServers fake;
    int picked = 0;
    std::unique_ptr<ServersScreen> screen;

    void SetUp() override {
        fake.servers = {serverRow("1", "de", "Berlin", "Germany"), serverRow("2", "de", "Frankfurt", "Germany"),
                        serverRow("3", "jp", "Tokyo", "Japan", true), serverRow("4", "vn", "Hanoi", "Vietnam")};
    }
    void TearDown() override {
        screen.reset();
        clock.advance(5000);
        qx::test::settle();
    }
    void make() {
        screen = std::make_unique<ServersScreen>(fake.binding(clock), [this] { ++picked; });
        screen->resize(420, 760);
        screen->show();
        pump();
    }
    void pump(std::int64_t ms = 0) {
        clock.advance(ms);
        qx::test::settle();
        clock.advance(500);  // entrances end
        qx::test::settle();
    }
    // The row widget of a location on the current list.
    qx::LocationRow* locationRow(int index) {
        return dynamic_cast<qx::LocationRow*>(screen->list()->rowWidget(index));
    }
    std::string toast() {
        auto* body = qx::detail::ToastMessenger::of(screen.get()).current();
        return body ? body->message().toStdString() : std::string();
    }
    void escape() { qx::test::key(screen.get(), Qt::Key_Escape); }
    static std::string text(const char* key) { return std::string(qx::tr(key)); }
};

TEST_F(ServersScreenTest, BackKeysCloseTheSearchThenTheCountryThenPassThrough) {
    make();
    qx::test::click(screen->tabButton(ServersViewState::kAll));
    pump();
    ASSERT_EQ(screen->view().content, qx::ServersContent::countries);
    qx::test::click(dynamic_cast<qx::TvFocusable*>(screen->list()->rowWidget(0)));  // Germany
    pump();
    ASSERT_TRUE(screen->view().countryHeader);
    ASSERT_NE(screen->backButton(), nullptr);
    qx::test::click(screen->searchButton());
    pump();
    EXPECT_TRUE(screen->searchField()->isVisible());
    screen->searchField()->edit()->setText(QStringLiteral("tok"));
    EXPECT_FALSE(screen->view().countryHeader);

    escape();
    EXPECT_FALSE(screen->viewState().searchOpen);
    EXPECT_EQ(screen->searchField()->text(), QString());
    EXPECT_EQ(screen->viewState().openCountry, "de");
    escape();
    EXPECT_FALSE(screen->viewState().openCountry);
    QKeyEvent e(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(screen.get(), &e);
    EXPECT_FALSE(e.isAccepted()) << "with nothing open the back goes on to the navigator";
}

// The home shell builds the tab behind another one: the list must show once the screen does.
TEST_F(ServersScreenTest, AListBuiltWhileTheScreenIsHiddenShowsWithIt) {
    screen = std::make_unique<ServersScreen>(fake.binding(clock), [this] { ++picked; });
    screen->resize(420, 760);
    screen->selectTab(ServersViewState::kAll);
    screen->openCountry("de");
    screen->show();
    pump();
    ASSERT_EQ(screen->list()->count(), 2);
    EXPECT_TRUE(screen->list()->isVisible());
    ASSERT_NE(locationRow(0), nullptr);
    EXPECT_TRUE(locationRow(0)->isVisible());
    EXPECT_GT(screen->list()->height(), 200);
}

TEST_F(ServersScreenTest, HeartTogglesTheFavouriteWithoutChoosingTheRow) {
    make();
    qx::test::click(screen->tabButton(ServersViewState::kAll));
    pump();
    screen->openCountry("de");
    pump();
    ASSERT_NE(locationRow(0), nullptr);
    EXPECT_FALSE(locationRow(0)->favourite());
    qx::test::click(locationRow(0)->heart());
    EXPECT_EQ(fake.calls, std::vector<std::string>{"fav:de|Berlin"});
    EXPECT_EQ(picked, 0);
    // The state adds it and notifies: the same row now shows the filled heart.
    fake.favourites.insert("de|Berlin");
    fake.changed();
    pump();
    ASSERT_NE(locationRow(0), nullptr);
    EXPECT_TRUE(locationRow(0)->favourite());
    screen->selectTab(ServersViewState::kFavourites);
    pump();
    EXPECT_EQ(screen->list()->count(), 1);
}

// The heart pressed from the keyboard: the row is built anew with the filled heart,
// and the keyboard stays on that heart (not sent to the top of the page).
TEST_F(ServersScreenTest, AHeartToggledByKeyboardKeepsTheFocus) {
    make();
    qx::test::showActive(screen.get());
    screen->selectTab(ServersViewState::kAll);
    screen->openCountry("de");
    pump();
    ASSERT_NE(locationRow(1), nullptr);
    QWidget* heart = locationRow(1)->heart();
    heart->setFocus(Qt::TabFocusReason);
    qx::test::press(screen.get(), Qt::Key_Space);
    ASSERT_EQ(fake.calls, std::vector<std::string>{"fav:de|Frankfurt"});
    fake.favourites.insert("de|Frankfurt");
    fake.changed();
    pump();
    ASSERT_NE(locationRow(1), nullptr);
    ASSERT_TRUE(locationRow(1)->favourite());
    EXPECT_EQ(QApplication::focusWidget(), locationRow(1)->heart()) << "on the same location's heart";
}

TEST_F(ServersScreenTest, ChoosingALocationConnectsToItsServerAndHandsBack) {
    make();
    screen->selectTab(ServersViewState::kAll);
    screen->openCountry("de");
    pump();
    qx::test::click(locationRow(1)->body());  // Frankfurt
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"flag:de", "select:2", "connect:2:none"}));
    EXPECT_EQ(picked, 1);
    EXPECT_EQ(toast(), "");

    // Blocked here: the warning, and the choice goes on.
    fake.calls.clear();
    screen->openCountry("jp");
    pump();
    qx::test::click(locationRow(0)->body());
    EXPECT_EQ(toast(), text("blocked_here_warn"));
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"flag:jp", "select:3", "connect:3:none"}));
}

TEST_F(ServersScreenTest, ALocationWhoseServersAreGoneSaysSoAndConnectsNowhere) {
    make();
    screen->selectTab(ServersViewState::kAll);
    screen->openCountry("vn");
    pump();
    auto* row = locationRow(0);
    ASSERT_NE(row, nullptr);
    // The list drops the location after it was drawn (no notification yet).
    fake.servers.pop_back();
    qx::test::click(row->body());
    EXPECT_TRUE(fake.calls.empty()) << fake.calls.front();
    EXPECT_EQ(picked, 0);
    EXPECT_EQ(toast(), text("no_server"));
}

TEST_F(ServersScreenTest, SearchFiltersEveryKeystrokeAndTabsKeepIt) {
    make();
    screen->selectTab(ServersViewState::kAll);
    screen->toggleSearch();
    pump();
    screen->searchField()->edit()->setText(QStringLiteral("ger"));
    EXPECT_EQ(screen->list()->count(), 2);
    screen->searchField()->edit()->setText(QStringLiteral("germany fra"));
    EXPECT_EQ(screen->list()->count(), 1);
    screen->searchField()->edit()->setText(QStringLiteral("zzz"));
    EXPECT_EQ(screen->list()->count(), 0);
    EXPECT_TRUE(screen->emptyText()->isVisible());
    qx::test::click(screen->tabButton(ServersViewState::kOptimal));
    pump();
    EXPECT_FALSE(screen->searchField()->isVisible());
    EXPECT_EQ(screen->searchButton(), nullptr);
    qx::test::click(screen->tabButton(ServersViewState::kFavourites));
    pump();
    EXPECT_TRUE(screen->searchField()->isVisible());
    EXPECT_EQ(screen->searchField()->text(), QStringLiteral("zzz"));
    EXPECT_EQ(dynamic_cast<qx::OneLineText*>(screen->emptyText())->text().toStdString(), text("no_fav_location"));
}

// A keystroke that changes the rows plays the list's entrance again where it stands: the list keeps its
// wrapper (no reparenting of it and its rows) and a row still in the results keeps its widget.
TEST_F(ServersScreenTest, AKeystrokeReplaysTheEntranceInPlaceAndKeepsTheRowsThatStay) {
    make();
    screen->selectTab(ServersViewState::kAll);
    screen->toggleSearch();
    pump();
    screen->searchField()->edit()->setText(QStringLiteral("ger"));
    pump();
    ASSERT_EQ(screen->list()->count(), 2);
    QWidget* wrapper = screen->list()->parentWidget();
    qx::LocationRow* frankfurt = nullptr;
    for (int i = 0; i < 2; ++i)
        if (locationRow(i) && locationRow(i)->label().contains(QStringLiteral("Frankfurt"))) frankfurt = locationRow(i);
    ASSERT_NE(frankfurt, nullptr);
    EXPECT_EQ(screen->list()->graphicsEffect(), nullptr);  // the first entrance has ended

    screen->searchField()->edit()->setText(QStringLiteral("germany fra"));
    ASSERT_EQ(screen->list()->count(), 1);
    EXPECT_EQ(screen->list()->parentWidget(), wrapper);
    EXPECT_EQ(locationRow(0), frankfurt);
    EXPECT_NE(screen->list()->graphicsEffect(), nullptr);  // faded out for the new start
    clock.advance(0);
    clock.advance(100);
    qx::test::settle();
    EXPECT_GT(screen->list()->y(), 0);  // still rising
    clock.advance(500);
    qx::test::settle();
    EXPECT_EQ(screen->list()->y(), 0);
    EXPECT_EQ(screen->list()->graphicsEffect(), nullptr);
    EXPECT_EQ(screen->list()->size(), wrapper->size());
    qx::test::settle();
    EXPECT_EQ(locationRow(0), frankfurt);  // nothing deleted later either
}

TEST_F(ServersScreenTest, TheListIsRequestedOnceAfterTheFrameEvenWhenItStaysEmpty) {
    fake.servers.clear();
    make();
    EXPECT_EQ(fake.loads, 1);
    fake.changed();
    fake.changed();
    pump();
    EXPECT_EQ(fake.loads, 1);
}

TEST_F(ServersScreenTest, OptimalTabMeasuresOnceAndShowsTheRows) {
    make();
    ASSERT_EQ(fake.measures, std::vector<bool>{false});
    EXPECT_EQ(screen->optimalPhase(), ServersScreen::OptimalPhase::measuring);
    fake.changed();  // rebuilds reuse the kept measurement
    screen->selectTab(ServersViewState::kAll);
    screen->selectTab(ServersViewState::kOptimal);
    EXPECT_EQ(fake.measures.size(), 1u);

    fake.answers[0].resolve({{fake.servers[2], 20}, {fake.servers[0], 89}, {fake.servers[3], 99999}});
    pump();
    ASSERT_EQ(screen->optimalPhase(), ServersScreen::OptimalPhase::list);
    const auto rows = screen->optimalRowButtons();
    ASSERT_EQ(rows.size(), 3u);
    // A blocked first row carries no tag; the pills grade the times.
    auto* first = dynamic_cast<qx::OptimalRow*>(rows[0]->child());
    EXPECT_FALSE(first->showsFastest());
    EXPECT_EQ(first->pill()->pill().text, "20 ms");
    EXPECT_FALSE(dynamic_cast<qx::OptimalRow*>(rows[2]->child())->pill()->pill().answered);

    // The automatic card connects to the first row with the list's source, without a toast.
    qx::test::click(screen->autoCard());
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"auto", "flag:jp", "connect:3:b"}));
    EXPECT_EQ(toast(), "");
    EXPECT_EQ(picked, 1);
    // A measured row is a manual choice, with the warning when blocked.
    fake.calls.clear();
    qx::test::click(screen->optimalRowButtons()[1]);
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"flag:de", "select:1", "connect:1:none"}));
}

// The automatic card's check mark is read: a radio button, checked while the
// automatic choice holds, not under a manual one (Windows' readers read a radio
// button's choice; a selected button they do not).
TEST_F(ServersScreenTest, TheAutomaticCardReadsWhetherItIsTheChosenOne) {
    qx::installAccessibility();
    for (const bool automatic : {true, false}) {
        fake.autoOptimal = automatic;
        make();
        fake.answers.back().resolve({{fake.servers[0], 40}});
        pump();
        ASSERT_EQ(screen->optimalPhase(), ServersScreen::OptimalPhase::list);
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(screen->autoCard());
        ASSERT_NE(a, nullptr);
        EXPECT_TRUE(a->state().checkable) << automatic;
        EXPECT_EQ(bool(a->state().checked), automatic);
        EXPECT_EQ(a->role(), QAccessible::RadioButton);
    }
}

TEST_F(ServersScreenTest, PullAndRemeasureReplaceTheListAndOnlyTheNewestMeasurementShows) {
    make();
    fake.answers[0].resolve({{fake.servers[0], 40}});
    pump();
    ASSERT_EQ(screen->optimalPhase(), ServersScreen::OptimalPhase::list);

    // Two wheel notches up at the top of the short list pull it.
    QWidget* viewport = static_cast<QAbstractScrollArea*>(screen->optimalView())->viewport();
    for (int i = 0; i < 2; ++i) {
        QWheelEvent w(QPointF(50, 50), viewport->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &w);
    }
    EXPECT_EQ(haptics.calls, std::vector<std::string>{"medium"});
    EXPECT_EQ(fake.measures, (std::vector<bool>{false, true}));
    EXPECT_TRUE(screen->refreshing());
    EXPECT_EQ(screen->optimalPhase(), ServersScreen::OptimalPhase::measuring);

    // The remeasure link of the loading view's successor: a third, forced, without a haptic.
    screen->remeasure(false);
    EXPECT_EQ(fake.measures, (std::vector<bool>{false, true, true}));
    EXPECT_EQ(haptics.calls.size(), 1u);
    fake.answers[1].resolve({{fake.servers[0], 10}, {fake.servers[1], 11}});  // older: not shown
    pump();
    EXPECT_EQ(screen->optimalPhase(), ServersScreen::OptimalPhase::measuring);
    fake.answers[2].resolve({});
    pump();
    EXPECT_EQ(screen->optimalPhase(), ServersScreen::OptimalPhase::empty);
    EXPECT_FALSE(screen->refreshing());
}

TEST_F(ServersScreenTest, AFailedMeasurementShowsTheEmptyViewWithItsButton) {
    make();
    fake.answers[0].reject(std::make_exception_ptr(std::runtime_error("down")));
    pump();
    EXPECT_EQ(screen->optimalPhase(), ServersScreen::OptimalPhase::empty);
    auto* button = screen->optimalBody()->findChild<qx::QXButton*>();
    ASSERT_NE(button, nullptr);
    qx::test::click(button);
    EXPECT_EQ(fake.measures, (std::vector<bool>{false, true}));
    EXPECT_TRUE(haptics.calls.size() == 1 && haptics.calls[0] == "selection");
}

TEST_F(ServersScreenTest, FiveThousandServersBuildOnlyTheVisibleRows) {
    fake.servers.clear();
    for (int i = 0; i < 5000; ++i)
        fake.servers.push_back(serverRow(std::to_string(i), "c" + std::to_string(i % 60), "p" + std::to_string(i % 300),
                                      "Country " + std::to_string(i % 60)));
    make();
    screen->selectTab(ServersViewState::kAll);
    pump();
    EXPECT_EQ(screen->list()->count(), 60);
    EXPECT_LT(screen->list()->builtCount(), 20);
    screen->list()->scrollToRow(59);
    pump();
    EXPECT_NE(screen->list()->rowWidget(59), nullptr);
    EXPECT_EQ(screen->list()->rowWidget(0), nullptr);
}


// The screen's own text pieces, besides the kit's.
std::vector<qx::test::TextReader> serverTexts() {
    return {qx::test::readerOf<qx::OneLineText>(&qx::OneLineText::text),
            qx::test::readerOf<qx::TabPill>(&qx::TabPill::label),
            qx::test::readerOf<qx::LocationRow>(&qx::LocationRow::label)};
}

TEST_F(ServersScreenTest, EveryTextFollowsALanguageChangeAtOnce) {
    make();
    auto switchTo = [&](const char* code) {
        qx::setGLang(code);
        fake.changed();
        pump();
    };
    auto pills = [&] {
        QStringList out;
        for (int i = 0; i < 3; ++i) out << static_cast<qx::TabPill*>(screen->tabButton(i)->child())->label();
        return qx::test::joined(out);
    };
    auto expectPills = [&] {
        EXPECT_EQ(pills(), qx::test::joined({qx::trText("tab_optimal"), qx::trText("nav_servers"), qx::trText("tab_fav")}));
    };
    // The optimal tab while it measures, then its measured list.
    switchTo("ja");
    EXPECT_EQ(qx::test::staleTexts(screen.get(), "en", serverTexts()), "");
    expectPills();
    fake.answers[0].resolve({{fake.servers[0], 40}, {fake.servers[3], 99999}});
    pump();
    switchTo("de");
    EXPECT_EQ(qx::test::staleTexts(screen.get(), "ja", serverTexts()), "");
    EXPECT_TRUE(qx::test::shownTexts(screen.get(), serverTexts()).contains(qx::trText("optimal_header")));

    // The countries with the search open, then one country's locations.
    qx::test::click(screen->tabButton(ServersViewState::kAll));
    qx::test::click(screen->searchButton());
    pump();
    switchTo("ja");
    EXPECT_EQ(qx::test::staleTexts(screen.get(), "de", serverTexts()), "");
    expectPills();
    EXPECT_EQ(screen->searchField()->hint().toStdString(), std::string(qx::tr("search_country")));
    const QStringList countries = qx::test::shownTexts(screen.get(), serverTexts());
    EXPECT_TRUE(countries.contains(qx::qstr(qx::localizedCountry("jp", "Japan")))) << qx::test::joined(countries);
    qx::test::click(screen->searchButton());
    qx::test::click(dynamic_cast<qx::TvFocusable*>(screen->list()->rowWidget(0)));
    pump();
    ASSERT_EQ(screen->view().content, qx::ServersContent::locations);
    switchTo("en");
    EXPECT_EQ(qx::test::staleTexts(screen.get(), "ja", serverTexts()), "");
    ASSERT_NE(locationRow(0), nullptr);
    EXPECT_EQ(locationRow(0)->label().toStdString(),
              qx::placeLabel("de", qx::localizedCountry("de", "Germany"), "Berlin", "Germany"));
}

}  // namespace
