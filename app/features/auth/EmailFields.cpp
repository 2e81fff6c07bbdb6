#include "app/features/auth/EmailFields.h"

#include "app/design/QXField.h"
#include "app/design/Texts.h"

#include <QLineEdit>

namespace qx {

QXField* emailField(std::function<void()> submit) {
    QXField::Options o;
    o.hint = QStringLiteral("you@example.com");
    o.icon = QXIcon::mail;
    o.onSubmitted = [submit = std::move(submit)](const QString&) { submit(); };
    auto* field = new QXField(o);
    field->edit()->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    return field;
}

QXField* codeField(QXIcon icon, std::function<void()> submit) {
    QXField::Options o;
    o.hint = trq("otp_hint");
    o.icon = icon;
    o.numeric = true;
    o.onSubmitted = [submit = std::move(submit)](const QString&) { submit(); };
    return new QXField(o);
}

}  // namespace qx
