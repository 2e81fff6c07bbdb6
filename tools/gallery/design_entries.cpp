// Gallery pictures of the design kit's components.
#include "app/core/qr/QrEncoder.h"
#include "app/core/tv/FocusRing.h"
#include "app/core/tv/TvFocusable.h"
#include "app/design/Animation.h"
#include "app/design/ConfirmDialog.h"
#include "app/design/FlagView.h"
#include "app/design/Icons.h"
#include "app/design/Motion.h"
#include "app/design/PowerButton.h"
#include "app/design/QX.h"
#include "app/design/QXButton.h"
#include "app/design/QXCard.h"
#include "app/design/QXField.h"
#include "app/design/QXToast.h"
#include "app/design/Tappable.h"
#include "app/design/Texts.h"
#include "tools/gallery/Gallery.h"

#include <QApplication>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

namespace qx::gallery {

namespace {

// Plain text keeps characters such as "<" from being read as markup. The colour goes into the
// palette's WindowText role, which a QLabel draws its text with. The label has no parent, so the
// caller has to put it into a layout or give it one.
QLabel* text(const QString& t, double px = 14, int weight = QFont::Normal, QRgb color = QX::text) {
    auto* l = new QLabel;
    l->setTextFormat(Qt::PlainText);
    l->setText(t);
    l->setFont(QX::font(px, weight));
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, QX::color(color));
    l->setPalette(p);
    return l;
}

QString u8(const char* s) { return QString::fromUtf8(s); }

// The offscreen window never becomes active, so the keyboard focus a picture shows is sent by hand.
void focusForPicture(QWidget* w) {
    // Comes before the event, because a widget that draws a ring for keyboard focus alone asks for
    // the last input while it handles the event. The event just runs the widget's focus handling:
    // QApplication::focusWidget() does not change, so code that asks it sees no focus here.
    setLastInputForTest(LastInput::keyboard);
    QFocusEvent e(QEvent::FocusIn, Qt::TabFocusReason);
    QApplication::sendEvent(w, &e);
}

// A QR matrix painted with a module size.
class QrPicture : public QWidget {
public:
    QrPicture(QrMatrix m, int module) : m_(std::move(m)), module_(module) {
        // The widget is exactly as large as the matrix: 25 modules of 6 px would make a square of
        // 150 px. A fixed size keeps a layout from stretching it.
        setFixedSize(m_.size * module_, m_.size * module_);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        // White is already laid down, so just the dark modules are drawn. Whole-pixel squares at
        // multiples of the module size meet without gaps or blurred edges, which keeps the code
        // readable by a scanner.
        for (int y = 0; y < m_.size; ++y)
            for (int x = 0; x < m_.size; ++x)
                if (m_.at(x, y)) p.fillRect(x * module_, y * module_, module_, module_, Qt::black);
    }

private:
    QrMatrix m_;
    int module_;
};

// A location row as the server list draws it: flag, names, badge, chevron, in a card.
QWidget* locationRow(const QString& cc, const QString& country, const QString& place, bool blocked) {
    // Made without a parent; the card and then the focusable wrapper take it in at the end.
    auto* content = new QWidget;
    auto* lay = new QHBoxLayout(content);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(12);
    lay->addWidget(flagView(cc, {}, 26));
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    names->addWidget(text(country, 15, QFont::Bold));
    names->addWidget(text(place, 12.5, QFont::Normal, QX::muted));
    // Adds a third line to the names, so a blocked row is taller than the others.
    if (blocked) names->addWidget(new BlockedHereBadge);
    // The stretch gives the names all the spare width, which pushes the chevron to the far edge
    // whatever the length of the texts.
    lay->addLayout(names, 1);
    auto* chevron = new QLabel;
    chevron->setPixmap(iconPixmap(QXIcon::chevronRight, QX::color(QX::muted), 22, 2.0));
    lay->addWidget(chevron);
    // The wrapper goes around the card, so the whole row is one focus stop; activating it does
    // nothing in a picture.
    return new TvFocusable(new QXCard(content, QMargins(14, 12, 14, 12)), [] {});
}

// A painted line of mixed Arabic and Latin text over the same text in a QLabel,
// right to left and left to right: each pair must draw alike (the gallery test
// compares them). The rows stand at the places kit_mixed_direction's test reads.
void mixedDirection(QWidget* host) {
    // Arabic words first and a Latin one last: the place of the Latin word depends on the base
    // direction, so a wrong direction shows at once.
    const QString mixed = u8("\u0627\u0644\u062a\u0637\u0628\u064a\u0642\u0627\u062a \u0639\u0628\u0631 VPN");
    const QFont font = QX::font(16, QFont::DemiBold);
    // The rows come out at y = 14 and 48 for right to left, then 96 and 130 for left to right: 34
    // px per row and 14 more between the pairs. The last row ends at 160, inside the entry's
    // height of 176. Change these steps only together with the test that reads them.
    int y = 14;
    for (const Qt::LayoutDirection dir : {Qt::RightToLeft, Qt::LeftToRight}) {
        auto* painted = new ElidedText(mixed, font, QX::color(QX::text), host);
        auto* label = new QLabel(host);
        label->setTextFormat(Qt::PlainText);
        label->setText(mixed);
        label->setFont(font);
        // At the start of the layout's direction, as the painted line stands (a QLabel of its
        // own would follow the text's direction): only the order of the words is compared.
        label->setAlignment(Qt::AlignAbsolute | Qt::AlignVCenter |
                            (dir == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft));
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, QX::color(QX::text));
        label->setPalette(pal);
        for (QWidget* w : {static_cast<QWidget*>(painted), static_cast<QWidget*>(label)}) {
            // Set on both widgets, so neither takes its direction from the host, which this entry
            // shows in Arabic.
            w->setLayoutDirection(dir);
            w->setGeometry(20, y, 320, 30);
            y += 34;
        }
        y += 14;
    }
}

// An entry lists its name, size and builder, then an optional step that runs on the built host,
// then an optional language. The empty braces in the first entry skip the step to reach the
// language.
GalleryRegistration registration({
    {"kit_mixed_direction", {360, 176}, [](QWidget* host, GalleryContext&) { mixedDirection(host); }, {}, "ar"},
    {"kit_buttons", {380, 250},
     [](QWidget* host, GalleryContext&) {
         // The buttons get empty actions, as nothing presses them; the extra true is what selects
         // the secondary look.
         column(host, {caption(QStringLiteral("QXButton · primary")), new QXButton(QStringLiteral("Sign in"), [] {}),
                       caption(QStringLiteral("QXButton · secondary")),
                       new QXButton(QStringLiteral("Continue anonymously"), [] {}, true)});
     }},
    {"kit_fields", {380, 330},
     [](QWidget* host, GalleryContext&) {
         auto* focused = new QXField({.hint = QStringLiteral("E-mail"), .icon = QXIcon::mail, .autofocus = true});
         focused->setText(QStringLiteral("name@example.com"));
         auto* numeric = new QXField({.hint = QStringLiteral("6-digit code"), .icon = QXIcon::lock, .numeric = true});
         numeric->setText(QStringLiteral("482913"));
         column(host, {caption(QStringLiteral("QXField · hint")),
                       new QXField({.hint = QStringLiteral("Search a country or city"), .icon = QXIcon::search}),
                       caption(QStringLiteral("focused")), focused, caption(QStringLiteral("numeric")), numeric,
                       caption(QStringLiteral("disabled")),
                       new QXField({.hint = QStringLiteral("Disabled"), .icon = QXIcon::mail, .enabled = false})});
         // Lets the next step find this field among the four; without the name findChild would
         // return whichever comes first.
         focused->setObjectName(QStringLiteral("focused"));
     },
     [](QWidget* host) {
         // The event goes to the inner line edit, the widget that would hold the keyboard focus in
         // real use, and not to the field around it.
         if (auto* f = host->findChild<QXField*>(QStringLiteral("focused"))) focusForPicture(f->edit());
     }},
    {"kit_cards", {400, 330},
     [](QWidget* host, GalleryContext&) {
         // The blocked row stands between two plain ones, so the difference in height and the
         // spacing can be seen on both sides.
         column(host, {caption(QStringLiteral("QXCard rows, flags and the blocked badge")),
                       locationRow(QStringLiteral("de"), QStringLiteral("Germany"), QStringLiteral("Frankfurt"), false),
                       locationRow(QStringLiteral("jp"), QStringLiteral("Japan"), QStringLiteral("Tokyo"), true),
                       locationRow(QStringLiteral("vn"), u8("Việt Nam"), u8("Hà Nội"), false)});
     }},
    {"kit_flags", {460, 200},
     [](QWidget* host, GalleryContext&) {
         std::vector<QWidget*> big, small;
         // The large flags all come from a plain two-letter code, the ordinary case; the small
         // ones below take the other ways in.
         for (const char* cc : {"vn", "us", "de", "jp", "br", "gb", "in"}) big.push_back(flagView(u8(cc), {}, 26));
         // With an empty code, the second argument is all that flagView has to go by.
         small.push_back(flagView({}, u8("\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7"), 18));  // from the emoji
         small.push_back(flagView(QStringLiteral(" ch "), {}, 18));
         small.push_back(flagView(QStringLiteral("xx"), {}, 18));                   // unknown: placeholder
         small.push_back(flagView({}, u8("\xF0\x9F\x8C\x90"), 18));                 // the globe, as text
         column(host, {caption(QStringLiteral("flagView · 26 px")), row(big, 10),
                       caption(QStringLiteral("18 px · from an emoji, trimmed code, unknown code, globe")),
                       row(small, 12)});
     }},
    {"kit_icons_motion", {420, 250},
     [](QWidget* host, GalleryContext& ctx) {
         std::vector<QWidget*> icons;
         for (QXIcon i : {QXIcon::power, QXIcon::serverRack, QXIcon::globeSearch, QXIcon::person, QXIcon::refresh,
                          QXIcon::checkCircle, QXIcon::error, QXIcon::info, QXIcon::download, QXIcon::warning}) {
             auto* l = new QLabel;
             // Drawn at one size, stroke width and colour, so an icon that looks heavier or
             // smaller than its neighbours stands out.
             l->setPixmap(iconPixmap(i, QX::color(QX::accent), 24, 2.0));
             icons.push_back(l);
         }
         auto* shimmer = new ShimmerText(QStringLiteral("Protected"), QX::font(30, QFont::ExtraBold),
                                         QColor::fromRgba(0xFF3FA98F), QColor::fromRgba(0xFFEAFFFA), 1900);
         // Must follow the making of the text, whose animation is what the clock moves along;
         // stopping it afterwards holds the highlight in place while the rest is built.
         ctx.clock.advance(700);  // the highlight in the middle of the word
         shimmer->controller()->stop();
         QLabel* ringed = text(QStringLiteral("  Keyboard focus ring  "), 14, QFont::DemiBold);
         // Leaves room on all four sides, so that the ring is drawn around the words and not
         // through them.
         ringed->setContentsMargins(FocusRing::kRoom, FocusRing::kRoom, FocusRing::kRoom, FocusRing::kRoom);
         auto* focus = new TvFocusable(ringed, [] {});
         column(host, {caption(QStringLiteral("icons")), row(icons, 8), caption(QStringLiteral("ShimmerText")),
                       shimmer, caption(QStringLiteral("TvFocusable focused from the keyboard")), row({focus})});
     },
     [](QWidget* host) {
         // This entry makes a single TvFocusable, so it can be found by type alone.
         if (auto* f = host->findChild<TvFocusable*>()) focusForPicture(f);
     }},
    {"power_button", {1280, 360},
     [](QWidget* host, GalleryContext& ctx) {
         // One state of the button with its caption; the three values go to setState() as they
         // are.
         struct Look {
             const char* label;
             bool on, busy;
             double progress;
         };
         std::vector<QWidget*> cells;
         std::vector<PowerButton*> buttons;
         // Covers idle, busy without a known progress, busy with one, and on. The caption gives
         // 0.625, or 62.5 %, rounded to 63 %.
         for (const Look& l : {Look{"off", false, false, 0}, Look{"connecting", false, true, 0},
                               Look{"connecting 63 %", false, true, 0.625}, Look{"on", true, false, 0}}) {
             auto* cell = new QWidget;
             auto* v = new QVBoxLayout(cell);
             v->setContentsMargins(0, 0, 0, 0);
             auto* b = new PowerButton([] {});
             // Set before the clock advances, so the animations of this state have the whole 1500
             // ms to run.
             b->setState(l.on, l.busy, l.progress);
             v->addWidget(b, 0, Qt::AlignHCenter);
             v->addWidget(caption(QString::fromLatin1(l.label)), 0, Qt::AlignHCenter);
             cells.push_back(cell);
             // Kept in a second list because the cells hold the buttons nested, and the animations
             // have to be stopped further down.
             buttons.push_back(b);
         }
         // A single advance for the four buttons shows them at the same moment of their
         // animations.
         ctx.clock.advance(1500);  // mid-breath, ripples apart, the core change done
         for (auto* b : buttons) {
             // Both endless animations are stopped, so that later clock steps cannot change the
             // picture.
             b->breathe()->stop();
             b->ripple()->stop();
         }
         column(host, {row(cells, 0)}, 0, 10);
     }},
    {"toasts", {420, 520},
     [](QWidget* host, GalleryContext& ctx) {
         auto* lay = new QVBoxLayout(host);
         // Takes up the host's free space; the toasts are placed over it and are not part of the
         // layout.
         lay->addStretch(1);
         showQXTopToast(host, QStringLiteral("Download started"), QXIcon::download, QStringLiteral("View"), [] {},
                        QStringLiteral("holiday-video-1080p.mp4"));
         // Bottom toasts one at a time: the messenger shows one; these bodies are placed by hand.
         auto* a = new detail::QXToastBody(host, QStringLiteral("Connected to Germany · Frankfurt"),
                                           QXToastType::success, std::nullopt, {});
         auto* b = new detail::QXToastBody(host, QStringLiteral("Connection failed: the server did not answer in time"),
                                           QXToastType::error, QStringLiteral("Use the optimal server"), {});
         auto* c = new detail::QXToastBody(host, QStringLiteral("Game mode is on: only your games use the tunnel"),
                                           QXToastType::info, std::nullopt, {});
         ctx.clock.advance(600);
         // Puts each body at the end of its entrance, whatever the advance above has reached.
         for (auto* body : {a, b, c}) body->host()->setValue(1.0);
         // The host gets its final size before place() is called, so that the bodies are laid out
         // for the picture's real width.
         host->resize(420, 520);
         int y = 520;
         // Stacks from the bottom up, so a ends on top. place() comes first because the height and
         // the x used below are read after it.
         for (auto* body : {c, b, a}) {
             body->place();
             // Moves up by the height less 10 px, so neighbouring boxes overlap by 10. With bodies
             // 70 px high, c stands at 460, b at 400 and a at 340.
             y -= body->height() - 10;
             body->move(body->x(), y);
         }
     }},
    {"confirm_dialog", {400, 360},
     [](QWidget* host, GalleryContext&) {
         auto* lay = new QVBoxLayout(host);
         // Gives the dialog a page to stand over, so the picture also shows how it sets itself off
         // from what lies behind.
         lay->addWidget(text(QStringLiteral("Devices"), 20, QFont::Bold));
         lay->addStretch(1);
         // The dialog is left open for the picture, and the callback ignores the answer.
         askConfirm(host, {.title = QStringLiteral("Remove this device?"),
                           .body = QStringLiteral("Office laptop will be signed out of Quorvex."),
                           .noLabel = QStringLiteral("Cancel"),
                           .yesLabel = QStringLiteral("Delete"),
                           .yesTone = DialogTone::danger},
                    [](bool) {});
     }},
    {"qr_code", {260, 260},
     [](QWidget* host, GalleryContext&) {
         auto m = QrEncoder::encode("https://quorvex.app/qr-login?token=3f9c2a7e51d04b8e");
         auto* lay = new QVBoxLayout(host);
         // Encoding can yield no matrix, and the picture then stays empty. The matrix is copied
         // into the widget, so m may end with this function.
         if (m) lay->addWidget(new QrPicture(*m, 6), 0, Qt::AlignCenter);
     }},
});

}  // namespace

}  // namespace qx::gallery
