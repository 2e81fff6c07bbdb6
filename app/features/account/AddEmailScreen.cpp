#include "app/features/account/AddEmailScreen.h"

#include "app/core/api/ApiException.h"
#include "base/async/Combinators.h"
#include "app/design/QX.h"
#include "app/design/QXButton.h"
#include "app/design/QXField.h"
#include "app/design/ModalOverlay.h"
#include "app/design/QXToast.h"
#include "app/design/Texts.h"
#include "app/features/account/AccountParts.h"
#include "app/features/auth/EmailFields.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace qx {

AddEmailScreen::AddEmailScreen(AccountBinding binding, QWidget* parent) : QWidget(parent), b_(std::move(binding)) {
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    auto* header = new PageHeader([this] { closePage(this); });
    lay->addWidget(header);
    QVBoxLayout* col = scrollColumn(lay, QMargins(24, 8, 24, 24), 14);

    auto* icon = plainLabel(QStringLiteral("\u2709\uFE0F"), QX::font(52), QX::color(QX::text));
    icon->setAlignment(Qt::AlignCenter);
    col->addWidget(icon);
    auto* title = plainLabel(trq("add_email_title"), QX::font(21, QFont::Bold), QX::color(QX::text), true);
    title->setAlignment(Qt::AlignCenter);
    col->addWidget(title);
    auto* desc = plainLabel(trq("add_email_desc"), QX::font(13.5), QX::color(QX::muted), true);
    desc->setAlignment(Qt::AlignCenter);
    col->addWidget(desc);
    col->addSpacing(6);

    email_ = qx::emailField([this] { primary(); });
    col->addWidget(email_);

    code_ = qx::codeField(QXIcon::password, [this] { primary(); });
    col->addWidget(code_);

    error_label_ = plainLabel({}, QX::font(13), QX::color(QX::errorText), true);
    error_label_->setAlignment(Qt::AlignCenter);
    col->addWidget(error_label_);

    button_ = new QXButton({}, [this] { primary(); });
    col->addWidget(button_);
    col->addStretch(1);
    sync();
}

void AddEmailScreen::sync() {
    email_->setFieldEnabled(!codeSent_);
    code_->setVisible(codeSent_);
    error_label_->setVisible(error_.has_value());
    error_label_->setText(error_.value_or(QString()));
    button_->setLabel(busy_ ? trq("processing") : codeSent_ ? trq("verify_signin") : trq("send_otp"));
}

void AddEmailScreen::primary() {
    if (busy_) return;
    if (codeSent_) {
        // No local test of the code: the backend answers for it.
        const std::string code = code_->text().trimmed().toStdString();
        spawn(run(QPointer<AddEmailScreen>(this), b_, Step::verify, code), "link e-mail");
        return;
    }
    const QString address = email_->text().trimmed();
    if (!address.contains(QLatin1Char('@'))) {
        error_ = trq("invalid_email");
        sync();
        return;
    }
    spawn(run(QPointer<AddEmailScreen>(this), b_, Step::send, address.toStdString()), "send code");
}

Task<void> AddEmailScreen::run(QPointer<AddEmailScreen> self, AccountBinding b, Step step, std::string text) {
    self->busy_ = true;
    self->error_.reset();
    self->sync();
    std::optional<QString> failure;
    try {
        if (step == Step::send) {
            if (!b.sendOtp) throw std::runtime_error("no session");
            co_await b.sendOtp(text);
        } else {
            if (!b.linkEmail) throw std::runtime_error("no session");
            co_await b.linkEmail(text);
        }
    } catch (const ApiException& e) {
        failure = qs(e.message());
    } catch (...) {
        failure = trq("conn_error");
    }
    if (!self) co_return;
    self->busy_ = false;
    if (failure) {
        self->error_ = failure;
        self->sync();
        co_return;
    }
    if (step == Step::send) {
        self->codeSent_ = true;
        self->sync();
        self->code_->edit()->setFocus();
        co_return;
    }
    // Linked: the toast goes to the screens' host, which stays when the page goes
    // (its one messenger shows one toast at a time).
    QWidget* host = dialogHost(self);
    closePage(self);
    showQXToast(host, trq("email_added"), QXToastType::success);
}

}  // namespace qx
