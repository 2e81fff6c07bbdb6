#pragma once
// Links an e-mail address to the anonymous account that is signed in: the
// address, a one-time code sent to it, then the code. Nothing is kept when the
// page is left.
#include "app/features/account/AccountBinding.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;

namespace qx {

class QXButton;
class QXField;

class AddEmailScreen : public QWidget {
    Q_OBJECT
public:
    explicit AddEmailScreen(AccountBinding binding, QWidget* parent = nullptr);

    QXField* emailField() const { return email_; }
    QXField* codeField() const { return code_; }
    QXButton* button() const { return button_; }
    bool codeSent() const { return codeSent_; }
    bool busy() const { return busy_; }
    std::optional<QString> error() const { return error_; }
    // The button's tap.
    void primary();

private:
    enum class Step { send, verify };
    static Task<void> run(QPointer<AddEmailScreen> self, AccountBinding b, Step step, std::string text);
    void sync();

    AccountBinding b_;
    QXField* email_;
    QXField* code_;
    QLabel* error_label_;
    QXButton* button_;
    bool codeSent_ = false;
    bool busy_ = false;
    std::optional<QString> error_;
};

}  // namespace qx
