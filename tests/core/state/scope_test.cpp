/*
 * Looks up an installed AppState from child objects and from a parentless one, and checks that a
 * listener may remove itself while it is being called. One notify() reaches both the Qt signal and
 * the listeners the fixture counts.
 */
#include "app/core/state/AppScope.h"
#include "tests/core/state/AppStateFixture.h"

#include <QObject>

namespace qx::test {
namespace {

using ScopeTest = AppStateFixture;

TEST_F(ScopeTest, ViewsFindTheStateAboveThemAndHearChanges) {
    EXPECT_EQ(AppScope::maybeOf(nullptr), nullptr);
    EXPECT_THROW(AppScope::of(nullptr), std::logic_error);

    AppState& s = make();
    QObject root;
    QObject* child = new QObject(&root);
    QObject* grandchild = new QObject(child);
    AppScope::install(&root, &s);
    EXPECT_EQ(AppScope::maybeOf(grandchild), &s);
    EXPECT_EQ(&AppScope::of(child), &s);
    QObject loose;  // a window without a parent still finds the one state
    EXPECT_EQ(AppScope::maybeOf(&loose), &s);

    int heard = 0;
    QObject::connect(s.notifier(), &AppStateNotifier::changed, grandchild, [&] { ++heard; });
    s.notify();
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(notifications, 1);

    AppScope::uninstall(&root);
    EXPECT_EQ(AppScope::maybeOf(grandchild), nullptr);
}

TEST_F(ScopeTest, ListenersCanLeaveWhileBeingCalled) {
    AppState& s = make();
    int calls = 0;
    // Declared ahead of the lambda, which captures it by reference and reads it only during
    // notify(), after addListener has returned and the id is assigned.
    AppState::ListenerId id = 0;
    id = s.addListener([&] {
        ++calls;
        s.removeListener(id);
    });
    s.notify();
    s.notify();
    EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace qx::test
