#include "platform/linux/a11y/AtSpiAnnouncer.h"
#include "platform/win/a11y/UiaAnnouncer.h"
#include "tests/support/AccessibilityOn.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleValueChangeEvent>
#include <QLabel>

#include <string>
#include <utility>
#include <vector>

namespace {

using Kind = qx::Announcement::Kind;

// What reaches Qt's accessibility backend while it lives: (event, the string value when it has one).
struct Sent {
    static inline std::vector<std::pair<QAccessible::Event, QString>>* sink = nullptr;
    std::vector<std::pair<QAccessible::Event, QString>> events;
    QAccessible::UpdateHandler before;
    Sent() {
        sink = &events;
        before = QAccessible::installUpdateHandler([](QAccessibleEvent* e) {
            if (!sink) return;
            QString value;
            if (e->type() == QAccessible::ValueChanged)
                value = static_cast<QAccessibleValueChangeEvent*>(e)->value().toString();
            sink->emplace_back(e->type(), value);
        });
    }
    ~Sent() {
        QAccessible::installUpdateHandler(before);
        sink = nullptr;
    }
};

qx::Announcement said(Kind kind, std::string text, bool live = false, bool focused = false) {
    qx::Announcement a;
    a.kind = kind;
    a.text = std::move(text);
    a.live = live;
    a.focused = focused;
    return a;
}

TEST(UiaAnnouncer, SpeaksWhatAReaderWouldHaveSpokenItself) {
    struct Row {
        qx::Announcement a;
        bool spoken;
    };
    const std::vector<Row> table{
        {said(Kind::alert, "Saved"), true},
        {said(Kind::alert, "Wrong password", false, true), true},
        {said(Kind::name, "Protected", true), true},       // a status line
        {said(Kind::name, "Disconnect", false, true), true},  // the focused button
        {said(Kind::name, "Disconnect"), false},            // elsewhere: only in the tree
        {said(Kind::selected, "Servers", false, true), true},
        {said(Kind::selected, "Servers"), false},
        {said(Kind::unselected, "Home", false, true), false},
        {said(Kind::alert, ""), false},
    };
    for (const Row& r : table) EXPECT_EQ(qx::win::UiaAnnouncer::spoken(r.a), r.spoken) << r.a.text;
}

TEST(UiaAnnouncer, HandsQtAStringValueChangeWhichItsBackendRaisesAsANotification) {
    QLabel label("Protected");
    qx::win::UiaAnnouncer uia;
    Sent sent;
    uia.announce(&label, said(Kind::alert, "Saved"));
    EXPECT_TRUE(sent.events.empty());  // no client asked for the tree yet

    qx::test::AccessibilityOn on;
    uia.announce(&label, said(Kind::alert, "Saved"));
    uia.announce(&label, said(Kind::name, "Protected", true));
    uia.announce(&label, said(Kind::name, "Disconnect"));
    uia.announce(&label, said(Kind::unselected, "Home", false, true));
    using P = std::pair<QAccessible::Event, QString>;
    EXPECT_EQ(sent.events, (std::vector<P>{{QAccessible::ValueChanged, "Saved"}, {QAccessible::ValueChanged, "Protected"}}));
}

TEST(AtSpiAnnouncer, RaisesTheEventOrcaReadsOnTheElementItself) {
    QLabel label("Protected");
    qx::AtSpiAnnouncer atspi;
    Sent sent;
    qx::test::AccessibilityOn on;
    atspi.announce(&label, said(Kind::alert, "Saved"));
    atspi.announce(&label, said(Kind::name, "Protected", true));
    atspi.announce(&label, said(Kind::selected, "Servers", false, true));
    atspi.announce(&label, said(Kind::unselected, "Home"));
    ASSERT_EQ(sent.events.size(), 4u);
    EXPECT_EQ(sent.events[0].first, QAccessible::Alert);
    EXPECT_EQ(sent.events[1].first, QAccessible::NameChanged);
    EXPECT_EQ(sent.events[2].first, QAccessible::StateChanged);
    EXPECT_EQ(sent.events[3].first, QAccessible::StateChanged);
}

TEST(Announcer, TheProcessWideOneIsSilentUntilAPlatformInstallsItsOwn) {
    qx::AtSpiAnnouncer atspi;
    qx::Announcer& silent = qx::Announcer::instance();
    EXPECT_NE(&silent, &atspi);
    qx::Announcer::setInstance(&atspi);
    EXPECT_EQ(&qx::Announcer::instance(), &atspi);
    qx::Announcer::setInstance(nullptr);
    EXPECT_EQ(&qx::Announcer::instance(), &silent);
}

}  // namespace
