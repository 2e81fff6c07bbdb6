#pragma once
// The root screen while nobody is signed in: e-mail and one-time code in two
// steps on one screen (with a 120 s resend countdown), Google and anonymous
// sign-in as the remote configuration allows, the legal links. It never
// navigates: a sign-in changes the application state and the boot view swaps
// the root.
#include "app/features/auth/LoginBinding.h"
#include "app/features/auth/LoginView.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;

namespace qx {

class QXButton;
class QXField;
class Tappable;
class Timer;

class LoginScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kResendSeconds = 120;

    explicit LoginScreen(LoginBinding binding, QWidget* parent = nullptr);
    ~LoginScreen() override;

    const LoginState& state() const { return state_; }
    LoginView view() const { return loginView(state_); }
    QXField* emailField() const { return email_; }
    QXField* codeField() const { return code_; }
    QXButton* primaryButton() const { return primary_; }
    QXButton* googleButton() const { return google_; }
    QXButton* anonButton() const { return anon_; }
    QXButton* qrButton() const { return qr_; }
    Tappable* changeLink() const { return change_; }
    Tappable* resendLink() const { return resend_; }
    QLabel* errorLabel() const { return error_; }
    bool countdownRunning() const;

    // What the buttons and links do.
    void primary();
    void resend();
    void changeEmail();
    void signInGoogle();
    void signInAnonymously();
    void openTerms();
    void openPrivacy();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    static Task<void> run(QPointer<LoginScreen> self, std::function<Task<void>()> action);
    static Task<void> sendThen(QPointer<LoginScreen> self, std::function<Task<void>(std::string)> send,
                               std::string email);
    static Task<void> askConfig(QPointer<LoginScreen> self, std::function<Task<nlohmann::json>()> config);
    void send(const std::string& email);
    void startCountdown();
    void tick();
    void sync();
    QWidget* buildContent();

    LoginBinding b_;
    LoginState state_;
    std::unique_ptr<Timer> countdown_;
    QLabel* subtitle_ = nullptr;
    QXButton* qr_ = nullptr;
    QWidget* qrOr_ = nullptr;
    QXField* email_ = nullptr;
    QWidget* codeBlock_ = nullptr;
    QXField* code_ = nullptr;
    Tappable* change_ = nullptr;
    Tappable* resend_ = nullptr;
    QLabel* resendLabel_ = nullptr;
    QLabel* changeLabel_ = nullptr;
    QLabel* error_ = nullptr;
    QXButton* primary_ = nullptr;
    QWidget* or_ = nullptr;
    QXButton* google_ = nullptr;
    QXButton* anon_ = nullptr;
};

// A divider row: two hairlines with tr("or") between them.
QWidget* orRow();

}  // namespace qx
