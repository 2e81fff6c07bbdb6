#pragma once
// What a screen shows as text, read from the kit's text pieces (and any the
// test adds), and the check a language change must pass: no shown text is still
// the text of a translation key in the language it left.
#include "app/core/i18n/Languages.h"
#include "app/core/i18n/Translate.h"
#include "app/core/i18n/data/TableData.h"
#include "app/design/Motion.h"
#include "app/design/QXButton.h"
#include "app/design/Texts.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace qx::test {

// Reads the texts of one widget of a kind the kit does not know (empty: not its kind).
using TextReader = std::function<QStringList(QWidget*)>;

template <typename W, typename... Getters>
TextReader readerOf(Getters... getters) {
    return [=](QWidget* w) {
        QStringList out;
        if (auto* t = qobject_cast<W*>(w)) (out << ... << (t->*getters)());
        return out;
    };
}

// Every text shown in root's visible tree.
inline QStringList shownTexts(QWidget* root, const std::vector<TextReader>& extra = {}) {
    QStringList out;
    auto visit = [&](QWidget* w) {
        if (!w->isVisibleTo(root) && w != root) return;
        if (auto* l = qobject_cast<QLabel*>(w)) out << l->text();
        if (auto* b = qobject_cast<QAbstractButton*>(w)) out << b->text();
        if (auto* e = qobject_cast<QLineEdit*>(w)) out << e->text() << e->placeholderText();
        if (auto* e = qobject_cast<ElidedText*>(w)) out << e->text();
        if (auto* b = qobject_cast<QXButton*>(w)) out << b->label();
        if (auto* s = qobject_cast<ShimmerText*>(w)) out << s->text();
        if (auto* s = qobject_cast<BlockedHereBadge*>(w)) out << s->text();
        if (!w->toolTip().isEmpty()) out << w->toolTip();
        for (const auto& read : extra) out << read(w);
    };
    visit(root);
    for (QWidget* w : root->findChildren<QWidget*>()) visit(w);
    out.removeAll(QString());
    return out;
}

// Texts joined for a readable test failure.
inline std::string joined(const QStringList& texts) { return texts.join(QStringLiteral(" | ")).toStdString(); }

// The shown texts that are the text of some key in language `from` where the current language
// has another text for that key: left behind by a change from `from` to the current language
// (joined; empty when none).
inline std::string staleTexts(QWidget* root, std::string_view from, const std::vector<TextReader>& extra = {}) {
    const int was = langIndex(from), now = gLangIndex();
    std::set<QString> old;
    for (std::size_t i = 0; i < i18n::data::kTrKeyCount; ++i) {
        const std::string_view key = i18n::data::kTrKeys[i];
        const std::string_view a = trIn(key, was), b = trIn(key, now);
        if (a != b) old.insert(QString::fromUtf8(a.data(), static_cast<int>(a.size())));
    }
    QStringList out;
    for (const QString& t : shownTexts(root, extra))
        if (old.count(t)) out << t;
    return joined(out);
}

}  // namespace qx::test
