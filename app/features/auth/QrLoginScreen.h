#pragma once
// The QR sign-in page: the code as a QR image and as a short code to type on a
// phone where the person is signed in, over QrLoginFlow, which polls until the
// phone approves; then the page closes itself (the home shell has replaced the
// login screen by then). Pushed by the login screen as "QrLoginScreen".
#include "app/core/qr/QrEncoder.h"
#include "app/features/auth/QrLoginFlow.h"

#include <QWidget>

#include <memory>

class QLabel;
#include <optional>

namespace qx {

class AppState;
class TvFocusable;

// The QR image: 220 px square with a 10 px white quiet zone, black square modules without gaps.
class QrImage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSide = 220;
    static constexpr int kQuiet = 10;

    explicit QrImage(QWidget* parent = nullptr);
    void setText(const std::string& text);
    const std::optional<QrMatrix>& matrix() const { return matrix_; }
    const std::string& text() const { return text_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::string text_;
    std::optional<QrMatrix> matrix_;  // none: the text does not fit (an empty white box)
};

class QrLoginScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kRouteName = "QrLoginScreen";

    explicit QrLoginScreen(QrBinding binding, QWidget* parent = nullptr);
    ~QrLoginScreen() override;

    const QrState& state() const { return flow_->state(); }
    const QrLoginFlow& flow() const { return *flow_; }
    TvFocusable* backButton() const { return back_; }
    QrImage* qrImage() const { return qr_; }
    QString shortCodeText() const;
    QString errorText() const;
    QString mainText() const;  // what stands under the spinner or the success mark; empty with a code

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void sync();
    void signedIn();

    std::unique_ptr<QrLoginFlow> flow_;
    TvFocusable* back_ = nullptr;
    QWidget* generating_ = nullptr;
    QWidget* success_ = nullptr;
    QWidget* card_ = nullptr;
    QrImage* qr_ = nullptr;
    QWidget* codeBlock_ = nullptr;
    QLabel* code_ = nullptr;
    QLabel* error_ = nullptr;
    QLabel* generatingText_ = nullptr;
    QLabel* successText_ = nullptr;
};

// Pushes the QR sign-in page onto the navigator of context.
void openQrLogin(AppState& state, QWidget* context);

}  // namespace qx
