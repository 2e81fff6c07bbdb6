#include "app/design/Accessible.h"

#include "app/core/tv/TvFocusable.h"
#include "app/design/ConfirmDialog.h"
#include "app/design/ModalOverlay.h"
#include "app/design/Motion.h"
#include "app/design/PowerButton.h"
#include "app/design/QXButton.h"
#include "app/design/QXSwitch.h"
#include "app/design/QXToast.h"
#include "app/design/Tappable.h"
#include "app/design/Texts.h"
#include "platform/ports/Announcer.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTextDocument>

#include <algorithm>
#include <vector>

namespace qx {

namespace {

// Kept as a child object of the widget it describes, so it goes with it.
class FactsHolder : public QObject {
public:
    explicit FactsHolder(QWidget* owner, AccessibleFacts facts) : QObject(owner), facts(std::move(facts)) {
        setObjectName(QStringLiteral("qx_accessible_facts"));
    }
    AccessibleFacts facts;
};

FactsHolder* holderOf(const QWidget* w) {
    if (!w) return nullptr;
    for (QObject* o : w->children())
        if (auto* h = dynamic_cast<FactsHolder*>(o)) return h;
    return nullptr;
}

enum class Kind { plain, button, power, toggle, focusable, tappable, text, shimmer, dialog, toast, topToast };

Kind kindOf(QWidget* w) {
    if (qobject_cast<QXButton*>(w)) return Kind::button;
    if (qobject_cast<PowerButton*>(w)) return Kind::power;
    if (qobject_cast<QXToggle*>(w)) return Kind::toggle;
    if (qobject_cast<TvFocusable*>(w)) return Kind::focusable;
    if (qobject_cast<Tappable*>(w)) return Kind::tappable;
    if (qobject_cast<ElidedText*>(w)) return Kind::text;
    if (qobject_cast<ShimmerText*>(w)) return Kind::shimmer;
    if (qobject_cast<ModalOverlay*>(w)) return Kind::dialog;
    if (qobject_cast<detail::QXToastBody*>(w)) return Kind::toast;
    if (qobject_cast<detail::QXTopToastBody*>(w)) return Kind::topToast;
    return Kind::plain;
}

bool isRow(const QWidget* w) { return qobject_cast<const TvFocusable*>(w) || qobject_cast<const Tappable*>(w); }

// The row a switch or check box sits in (the row takes the taps and the focus), or null.
QWidget* rowOf(const QWidget* w) {
    for (QWidget* p = w ? w->parentWidget() : nullptr; p; p = p->parentWidget()) {
        if (isRow(p)) return p;
        if (p->isWindow()) break;
    }
    return nullptr;
}

// The one switch or check box inside a row, or null.
QXToggle* toggleIn(const QWidget* row) {
    const QList<QXToggle*> all = row->findChildren<QXToggle*>();
    return all.size() == 1 ? all.front() : nullptr;
}

QString powerName(const PowerButton* p) {
    if (p->busy()) return trq(p->on() ? "disconnecting" : "connecting");
    return trq(p->on() ? "tray_disconnect" : "tray_connect");
}

QString powerDescription(const PowerButton* p) {
    if (p->busy()) return {};
    return trq(p->on() ? "protected" : "not_connected");
}

QString plainTextOf(const QLabel* l) {
    if (l->textFormat() == Qt::PlainText) return l->text();
    QTextDocument doc;
    doc.setHtml(l->text());
    return doc.toPlainText();
}

// Visible children in reading order: top to bottom by line, within a line in the layout direction.
// A child starts a new line when its top lies below the bottom of every child of the line so far.
std::vector<QWidget*> readingOrder(const QWidget* parent) {
    std::vector<QWidget*> shown, hidden;
    for (QObject* o : parent->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (!w || w->isWindow()) continue;
        (w->isHidden() ? hidden : shown).push_back(w);
    }
    std::stable_sort(shown.begin(), shown.end(),
                     [](const QWidget* a, const QWidget* b) { return a->geometry().top() < b->geometry().top(); });
    const bool rtl = parent->layoutDirection() == Qt::RightToLeft;
    auto byDirection = [rtl](const QWidget* a, const QWidget* b) {
        return rtl ? a->geometry().right() > b->geometry().right() : a->geometry().left() < b->geometry().left();
    };
    auto lineStart = shown.begin();
    int lineBottom = 0;
    for (auto it = shown.begin(); it != shown.end(); ++it) {
        const QRect g = (*it)->geometry();
        if (it != lineStart && g.top() >= lineBottom) {
            std::stable_sort(lineStart, it, byDirection);
            lineStart = it;
        }
        lineBottom = it == lineStart ? g.bottom() + 1 : std::max(lineBottom, g.bottom() + 1);
    }
    std::stable_sort(lineStart, shown.end(), byDirection);
    shown.insert(shown.end(), hidden.begin(), hidden.end());
    return shown;
}

class KitAccessible : public QAccessibleWidget {
public:
    KitAccessible(QWidget* w, Kind kind) : QAccessibleWidget(w, QAccessible::Client), kind_(kind) {}

    QAccessible::Role role() const override {
        if (const AccessibleFacts* f = facts(); f && f->role != QAccessible::NoRole) return f->role;
        switch (kind_) {
        case Kind::button:
        case Kind::power:
            return QAccessible::Button;
        case Kind::toggle:
            return QAccessible::CheckBox;
        case Kind::focusable:
        case Kind::tappable:
            if (toggleIn(widget())) return QAccessible::CheckBox;
            // A stop for Tab is a control even while it cannot act (read as an unavailable button).
            return hasPress() || (widget()->focusPolicy() & Qt::TabFocus) ? QAccessible::Button : QAccessible::Grouping;
        case Kind::text:
        case Kind::shimmer:
            return QAccessible::StaticText;
        case Kind::dialog:
            return QAccessible::Dialog;
        case Kind::toast:
        case Kind::topToast:
            return QAccessible::AlertMessage;
        case Kind::plain:
            break;
        }
        return QAccessibleWidget::role();
    }

    QString text(QAccessible::Text t) const override {
        const AccessibleFacts* f = facts();
        if (t == QAccessible::Name) {
            if (f && f->name) return f->name();
            const QString own = widget()->accessibleName();
            if (!own.isEmpty()) return own;
            const QString name = defaultName();
            return name.isEmpty() ? QAccessibleWidget::text(t) : name;
        }
        if (t == QAccessible::Description) {
            if (f && f->description) return f->description();
            const QString own = widget()->accessibleDescription();
            if (!own.isEmpty()) return own;
            if (kind_ == Kind::power) return powerDescription(static_cast<PowerButton*>(widget()));
            return {};
        }
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        const AccessibleFacts* f = facts();
        std::optional<bool> checked;
        if (f && f->checked) checked = f->checked();
        else if (kind_ == Kind::toggle) checked = static_cast<QXToggle*>(widget())->isChecked();
        else if (QXToggle* t = isRow(widget()) ? toggleIn(widget()) : nullptr) checked = t->isChecked();
        if (checked) {
            s.checkable = true;
            s.checked = *checked;
        }
        if (f && f->selected) {
            if (const std::optional<bool> sel = f->selected()) {
                s.selectable = true;
                s.selected = *sel;
            }
        }
        if (f && f->available && !f->available()) s.disabled = true;
        // An inert tap area is read as unavailable.
        if ((kind_ == Kind::focusable || kind_ == Kind::tappable) && !hasPress()) {
            const QAccessible::Role r = role();
            if (r == QAccessible::Button || r == QAccessible::Link || r == QAccessible::CheckBox) s.disabled = true;
        }
        if (kind_ == Kind::power) s.busy = static_cast<PowerButton*>(widget())->busy();
        if (kind_ == Kind::dialog) s.modal = true;
        return s;
    }

    QStringList actionNames() const override {
        QStringList names;
        if (isToggle()) names << toggleAction();
        if (hasPress()) names << pressAction();
        for (const QString& n : QAccessibleWidget::actionNames())
            if (!names.contains(n)) names << n;
        return names;
    }

    void doAction(const QString& name) override {
        if (!widget()->isEnabled()) return;
        if (const AccessibleFacts* f = facts(); f && f->available && !f->available()) return;
        if ((name == pressAction() || name == toggleAction()) && (hasPress() || isToggle())) {
            press();  // may delete this interface with its widget
            return;
        }
        QAccessibleWidget::doAction(name);
    }

    int childCount() const override { return leaf() ? 0 : int(readingOrder(widget()).size()); }

    QAccessibleInterface* child(int index) const override {
        if (leaf() || index < 0) return nullptr;
        const std::vector<QWidget*> kids = readingOrder(widget());
        if (index >= int(kids.size())) return nullptr;
        return QAccessible::queryAccessibleInterface(kids[std::size_t(index)]);
    }

    int indexOfChild(const QAccessibleInterface* child) const override {
        if (leaf() || !child) return -1;
        const std::vector<QWidget*> kids = readingOrder(widget());
        const auto it = std::find(kids.begin(), kids.end(), child->object());
        return it == kids.end() ? -1 : int(it - kids.begin());
    }

private:
    const AccessibleFacts* facts() const { return accessibleFacts(widget()); }
    bool leaf() const {
        const AccessibleFacts* f = facts();
        if ((kind_ == Kind::focusable || kind_ == Kind::tappable) && toggleIn(widget())) return true;
        return (f && f->leaf) || kind_ == Kind::text || kind_ == Kind::shimmer || kind_ == Kind::power ||
               kind_ == Kind::button || kind_ == Kind::toggle;
    }
    bool isToggle() const {
        const AccessibleFacts* f = facts();
        if (kind_ == Kind::toggle) return true;
        if ((kind_ == Kind::focusable || kind_ == Kind::tappable) && toggleIn(widget())) return hasPress();
        return f && f->checked && f->checked().has_value() && hasPress();
    }
    bool hasPress() const {
        const AccessibleFacts* f = facts();
        if (f && f->available && !f->available()) return false;
        if (f && f->press) return true;
        switch (kind_) {
        case Kind::button:
        case Kind::power:
        case Kind::toggle:
            return true;
        case Kind::tappable:
            return static_cast<Tappable*>(widget())->hasAction();
        case Kind::focusable:
            return static_cast<TvFocusable*>(widget())->hasAction();
        case Kind::toast:
            return static_cast<detail::QXToastBody*>(widget())->hasAction();
        default:
            return false;
        }
    }
    void press() {
        QWidget* w = widget();
        if (const AccessibleFacts* f = facts(); f && f->press) {
            auto action = f->press;  // the action may delete w
            action();
            return;
        }
        switch (kind_) {
        case Kind::button: static_cast<QXButton*>(w)->activate(); break;
        case Kind::power: static_cast<PowerButton*>(w)->activate(); break;
        case Kind::toggle: static_cast<QXToggle*>(w)->toggle(); break;
        case Kind::focusable: static_cast<TvFocusable*>(w)->activate(); break;
        case Kind::tappable: static_cast<Tappable*>(w)->activate(); break;
        case Kind::toast: emit static_cast<detail::QXToastBody*>(w)->actionTapped(); break;
        default: break;
        }
    }
    QString defaultName() const {
        QWidget* w = widget();
        switch (kind_) {
        case Kind::button: return static_cast<QXButton*>(w)->label();
        case Kind::toggle:
            if (QWidget* row = rowOf(w)) return shownTextOf(row);
            return w->parentWidget() ? shownTextOf(w->parentWidget()) : QString();
        case Kind::power: return powerName(static_cast<PowerButton*>(w));
        case Kind::text: return static_cast<ElidedText*>(w)->text();
        case Kind::shimmer: return static_cast<ShimmerText*>(w)->text();
        case Kind::toast: return static_cast<detail::QXToastBody*>(w)->message();
        case Kind::topToast: return static_cast<detail::QXTopToastBody*>(w)->title();
        case Kind::dialog:
            if (auto* d = qobject_cast<detail::ConfirmDialog*>(w)) return d->spec().title;
            for (QLabel* l : static_cast<ModalOverlay*>(w)->card()->findChildren<QLabel*>())
                if (!l->isHidden() && !l->text().isEmpty()) return plainTextOf(l);
            return {};
        case Kind::focusable:
        case Kind::tappable:
            // An icon button is named by its tool tip.
            if (!w->toolTip().isEmpty()) return w->toolTip();
            return shownTextOf(w);
        default: return {};
        }
    }

    Kind kind_;
};

// Ours are plain widgets and the qx classes that are plain widgets underneath (a qx label or line
// edit keeps Qt's own interface): their children in reading order, and what their owners declared.
QAccessibleInterface* kitFactory(const QString& className, QObject* object) {
    if (!object || !object->isWidgetType()) return nullptr;
    const QMetaObject* mo = object->metaObject();
    if (className != QLatin1String(mo->className())) return nullptr;  // asked again for a base class
    while (mo && qstrncmp(mo->className(), "qx::", 4) == 0) mo = mo->superClass();
    if (!mo || qstrcmp(mo->className(), "QWidget") != 0) return nullptr;
    auto* w = static_cast<QWidget*>(object);
    return new KitAccessible(w, kindOf(w));
}

void collectTexts(const QWidget* w, QStringList& out) {
    for (QWidget* c : readingOrder(w)) {
        if (c->isHidden()) continue;
        if (const AccessibleFacts* f = accessibleFacts(c); f && f->name) {
            if (const QString n = f->name(); !n.isEmpty()) out << n;
            continue;
        }
        if (!c->accessibleName().isEmpty()) {
            out << c->accessibleName();
            continue;
        }
        if (auto* l = qobject_cast<QLabel*>(c)) {
            if (const QString t = plainTextOf(l).trimmed(); !t.isEmpty()) out << t;
            continue;
        }
        if (auto* e = qobject_cast<ElidedText*>(c)) {
            if (!e->text().isEmpty()) out << e->text();
            continue;
        }
        if (auto* s = qobject_cast<ShimmerText*>(c)) {
            if (!s->text().isEmpty()) out << s->text();
            continue;
        }
        if (qobject_cast<QLineEdit*>(c)) continue;
        collectTexts(c, out);
    }
}

}  // namespace

void installAccessibility() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    QAccessible::installFactory(kitFactory);
}

void setAccessibleFacts(QWidget* w, AccessibleFacts facts) {
    if (!w) return;
    if (FactsHolder* h = holderOf(w)) h->facts = std::move(facts);
    else new FactsHolder(w, std::move(facts));
}

void setAccessibleNameKey(QWidget* w, std::string key) {
    if (!w) return;
    const AccessibleFacts* had = accessibleFacts(w);
    AccessibleFacts facts = had ? *had : AccessibleFacts{};
    facts.name = [key = std::move(key)] { return trq(key); };
    setAccessibleFacts(w, std::move(facts));
}

void setAccessibleText(QWidget* w, std::function<QString()> text) {
    AccessibleFacts facts;
    facts.role = QAccessible::StaticText;
    facts.name = std::move(text);
    facts.leaf = true;
    setAccessibleFacts(w, std::move(facts));
}

const AccessibleFacts* accessibleFacts(const QWidget* w) {
    const FactsHolder* h = holderOf(w);
    return h ? &h->facts : nullptr;
}

namespace {

void tell(QWidget* w, Announcement::Kind kind) {
    if (!w || !QAccessible::isActive()) return;
    Announcement a;
    a.kind = kind;
    a.text = readOutText(w).toStdString();
    const AccessibleFacts* f = accessibleFacts(w);
    a.live = f && f->live;
    a.focused = QApplication::focusWidget() == w;
    Announcer::instance().announce(w, a);
}

}  // namespace

QString readOutText(QWidget* w) {
    QAccessibleInterface* a = w ? QAccessible::queryAccessibleInterface(w) : nullptr;
    if (!a) return {};
    QString text = a->text(QAccessible::Name);
    const QString more = a->text(QAccessible::Description);
    if (!more.isEmpty() && more != text) text = text.isEmpty() ? more : text + QStringLiteral(", ") + more;
    return text;
}

void announceName(QWidget* w) { tell(w, Announcement::Kind::name); }

void announceSelected(QWidget* w, bool selected) {
    tell(w, selected ? Announcement::Kind::selected : Announcement::Kind::unselected);
}

void announceAlert(QWidget* w) { tell(w, Announcement::Kind::alert); }

void announceChecked(QWidget* w, bool /*checked*/) {
    if (!w || !QAccessible::isActive()) return;
    QAccessible::State changed;
    changed.checked = true;
    QAccessibleStateChangeEvent e(w, changed);
    QAccessible::updateAccessibility(&e);
    // A row that holds the switch stands for it.
    if (QWidget* row = rowOf(w); row && toggleIn(row) == w) {
        QAccessibleStateChangeEvent r(row, changed);
        QAccessible::updateAccessibility(&r);
    }
}

QString shownTextOf(const QWidget* w) {
    QStringList texts;
    if (w) collectTexts(w, texts);
    return texts.join(QStringLiteral(", "));
}

}  // namespace qx
