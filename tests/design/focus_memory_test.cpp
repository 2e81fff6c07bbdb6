// The focus stays where the person is: a list built again gives it back to the
// same item or its neighbour, a page that shows again to the row that opened
// the page above (scrolled into view), a toast that goes to where the
// keyboard came from.
#include "app/core/tv/TvFocusable.h"
#include "app/design/FocusMemory.h"
#include "app/design/Navigator.h"
#include "app/design/QXToast.h"
#include "tests/design/DesignTestSupport.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <memory>
#include <vector>

namespace {

using qx::test::press;
using qx::test::showActive;

// A list of rows named by their keys, built anew from keys whenever asked.
struct RowList {
    QWidget* box = new QWidget;
    std::vector<QString> keys;
    void build() {
        for (QWidget* w : box->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) delete w;
        delete box->layout();
        auto* lay = new QVBoxLayout(box);
        for (const QString& k : keys) {
            auto* row = new qx::TvFocusable(new QLabel(k), [] {});
            row->setObjectName(k);
            qx::setFocusKey(row, k);
            lay->addWidget(row);
        }
    }
    QString focused() const {
        QWidget* f = QApplication::focusWidget();
        return f && box->isAncestorOf(f) ? f->objectName() : QString();
    }
    QWidget* row(const QString& k) const { return box->findChild<QWidget*>(k); }
};

TEST(FocusMemory, ARebuiltListGivesTheFocusBackToTheSameItemOrItsNeighbour) {
    struct Case {
        const char* name;
        std::vector<QString> before;
        QString focused;
        std::vector<QString> after;
        QString expected;
    };
    const Case cases[] = {
        {"same rows made anew", {"a", "b", "c"}, "b", {"a", "b", "c"}, "b"},
        {"the row moved", {"a", "b", "c"}, "b", {"b", "c", "a"}, "b"},
        {"the row went: the one now at its place", {"a", "b", "c"}, "b", {"a", "c"}, "c"},
        {"the last row went: the one before", {"a", "b", "c"}, "c", {"a", "b"}, "b"},
        {"a row came above", {"a", "b"}, "b", {"new", "a", "b"}, "b"},
    };
    for (const Case& c : cases) {
        QWidget root;
        auto* col = new QVBoxLayout(&root);
        auto* field = new QLineEdit;
        col->addWidget(field);
        RowList list;
        col->addWidget(list.box);
        list.keys = c.before;
        list.build();
        showActive(&root);
        list.row(c.focused)->setFocus(Qt::TabFocusReason);
        list.keys = c.after;
        qx::keepFocusAcross(list.box, [&] { list.build(); });
        EXPECT_EQ(list.focused(), c.expected) << c.name;
    }
}

TEST(FocusMemory, ARebuildElsewhereLeavesTheFocusAlone) {
    QWidget root;
    auto* col = new QVBoxLayout(&root);
    auto* field = new QLineEdit;
    col->addWidget(field);
    RowList list;
    col->addWidget(list.box);
    list.keys = {"a", "b"};
    list.build();
    showActive(&root);
    field->setFocus(Qt::TabFocusReason);
    qx::keepFocusAcross(list.box, [&] { list.build(); });
    EXPECT_EQ(QApplication::focusWidget(), field);
}

// A page with a long column in a scroll area: the row that opens a sub-page sits far down.
struct LongPage {
    QWidget* page = new QWidget;
    QScrollArea* scroll = new QScrollArea;
    std::vector<qx::TvFocusable*> rows;
    explicit LongPage(int count) {
        auto* pl = new QVBoxLayout(page);
        pl->setContentsMargins(0, 0, 0, 0);
        pl->addWidget(scroll);
        scroll->setWidgetResizable(true);
        scroll->setFocusPolicy(Qt::NoFocus);
        auto* column = new QWidget;
        auto* cl = new QVBoxLayout(column);
        for (int i = 0; i < count; ++i) {
            auto* r = new qx::TvFocusable(new QLabel(QStringLiteral("row %1").arg(i)), [] {});
            r->setMinimumHeight(60);
            rows.push_back(r);
            cl->addWidget(r);
        }
        scroll->setWidget(column);
    }
    bool shownInFull(QWidget* w) const {
        const QRect inView(w->mapTo(scroll->viewport(), QPoint(0, 0)), w->size());
        return scroll->viewport()->rect().contains(inView);
    }
};

TEST(FocusMemory, APageShownAgainGivesTheFocusBackToTheRowThatOpenedTheOneAbove) {
    qx::Navigator nav;
    nav.resize(360, 400);
    LongPage account(20);
    nav.setRoot(account.page, {"account"});
    showActive(&nav);
    qx::TvFocusable* language = account.rows[15];
    language->setFocus(Qt::TabFocusReason);
    qx::revealWidget(language);
    nav.push(new QLabel(QStringLiteral("languages")), {"language"});
    // Meanwhile the page scrolled back to its top (a rebuild, a new layout).
    account.scroll->verticalScrollBar()->setValue(0);
    ASSERT_FALSE(account.shownInFull(language));
    press(&nav, Qt::Key_Escape);
    ASSERT_EQ(nav.depth(), 1);
    EXPECT_EQ(QApplication::focusWidget(), language);
    EXPECT_TRUE(account.shownInFull(language));
}

TEST(FocusMemory, AToastThatGoesGivesTheFocusBackToWhereTheKeyboardCameFrom) {
    qx::sim::ScopedVirtualClock clock;
    QWidget root;
    root.resize(420, 640);
    auto* col = new QVBoxLayout(&root);
    auto* field = new QLineEdit;
    col->addWidget(field);
    col->addStretch(1);
    showActive(&root);
    int undone = 0;
    qx::showQXToast(&root, QStringLiteral("Deleted"), qx::QXToastType::info, QStringLiteral("Undo"), [&] { ++undone; });
    qx::showQXTopToast(&root, QStringLiteral("Download started"), qx::QXIcon::download, QStringLiteral("View"), [] {});
    clock->advance(600);
    qx::test::settle();
    auto* bottom = qx::detail::ToastMessenger::of(&root).current();
    auto* top = qx::detail::currentTopToast();
    ASSERT_TRUE(bottom && top);

    // The bottom one: reached by Tab, pressed by Enter, gone; the keyboard is back on the field.
    field->setFocus(Qt::TabFocusReason);
    bottom->setFocus(Qt::TabFocusReason);
    press(&root, Qt::Key_Return);
    EXPECT_EQ(undone, 1);
    clock->advance(800);
    qx::test::settle();
    EXPECT_EQ(qx::detail::ToastMessenger::of(&root).current(), nullptr);
    EXPECT_EQ(QApplication::focusWidget(), field);

    // The top one, dismissed while it has the focus (which it took from the field).
    top->setFocus(Qt::TabFocusReason);
    field->setFocus(Qt::TabFocusReason);
    top->setFocus(Qt::TabFocusReason);
    qx::detail::currentTopToast()->dismiss();
    clock->advance(800);
    qx::test::settle();
    EXPECT_EQ(qx::detail::currentTopToast(), nullptr);
    EXPECT_EQ(QApplication::focusWidget(), field);
}

}  // namespace
