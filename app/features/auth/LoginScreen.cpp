#include "app/features/auth/LoginScreen.h"

#include "app/core/api/ApiException.h"
#include "base/async/Clock.h"
#include "base/async/Combinators.h"
#include "app/core/i18n/Translate.h"
#include "app/core/telemetry/Analytics.h"
#include "app/design/Icons.h"
#include "app/design/Logo.h"
#include "app/design/PageBackground.h"
#include "app/design/QX.h"
#include "app/design/QXButton.h"
#include "app/design/Accessible.h"
#include "app/design/QXField.h"
#include "app/design/Tappable.h"
#include "app/design/Texts.h"
#include "app/features/auth/EmailFields.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace qx {

namespace {

constexpr int kMaxWidth = 400;

QWidget* hairline() {
    auto* line = new QWidget;
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette p = line->palette();
    p.setColor(QPalette::Window, QX::color(QX::hairline));
    line->setPalette(p);
    return line;
}

// A link: an optional icon and a label on a tap area.
Tappable* link(QLabel** labelOut, std::optional<QXIcon> icon, QWidget** iconOut = nullptr) {
    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);  // the ring's room gives the link its height
    row->setSpacing(6);
    if (icon) {
        auto* i = new QLabel;
        i->setPixmap(iconPixmap(*icon, QX::color(QX::accent), 16, 2.0));
        i->setFixedSize(16, 16);
        i->setScaledContents(true);
        row->addWidget(i);
        if (iconOut) *iconOut = i;
    }
    *labelOut = plainLabel({}, QX::font(13, QFont::DemiBold), QX::color(QX::accent));
    row->addWidget(*labelOut);
    auto* tap = new Tappable(content);
    tap->setRingRoom(true);
    AccessibleFacts facts;
    facts.role = QAccessible::Link;
    facts.leaf = true;
    setAccessibleFacts(tap, std::move(facts));
    return tap;
}

}  // namespace

QWidget* orRow() {
    auto* w = new QWidget;
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(0, 2, 0, 2);
    row->setSpacing(12);
    row->addWidget(hairline(), 1, Qt::AlignVCenter);
    row->addWidget(plainLabel(trq("or"), QX::font(12.5), QX::color(QX::muted)), 0, Qt::AlignVCenter);
    row->addWidget(hairline(), 1, Qt::AlignVCenter);
    return w;
}

LoginScreen::LoginScreen(LoginBinding binding, QWidget* parent)
    : QWidget(parent), b_(std::move(binding)), countdown_(std::make_unique<Timer>(b_.clock ? *b_.clock : Clock::instance())) {
    Analytics::logScreen("login");
    setAttribute(Qt::WA_OpaquePaintEvent);  // the page gradient covers it
    state_.qrAvailable = static_cast<bool>(b_.openQr);

    auto* scroll = new QScrollArea;
    scroll->setFocusPolicy(Qt::NoFocus);  // not a stop itself: Tab reaches its controls and scrolls them into view
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    QWidget* content = buildContent();
    scroll->setWidget(content);
    content->setAutoFillBackground(false);  // setWidget turned it on: the gradient shows through
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(scroll);

    sync();
    // Once per screen: the configuration decides which of the last two ways are offered.
    if (b_.appConfig) spawn(askConfig(QPointer<LoginScreen>(this), b_.appConfig), "login config");
}

LoginScreen::~LoginScreen() = default;

QWidget* LoginScreen::buildContent() {
    auto* page = new QWidget;
    page->setAutoFillBackground(false);
    auto* outer = new QHBoxLayout(page);
    outer->setContentsMargins(24, 28, 24, 24);
    auto* column = new QWidget;
    column->setMaximumWidth(kMaxWidth);
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    outer->addWidget(column, 0, Qt::AlignHCenter);
    auto* col = new QVBoxLayout(column);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(14);

    col->addStretch(1);
    // The logo with the product name under it.
    auto* logo = new LogoView(88);
    col->addWidget(logo, 0, Qt::AlignHCenter);
    auto* product = plainLabel(QStringLiteral("Quorvex"), QX::font(22, QFont::ExtraBold), QX::color(QX::text));
    col->addWidget(product, 0, Qt::AlignHCenter);
    col->addSpacing(6);

    auto* title = plainLabel(trq("login_signin"), QX::font(24, QFont::Bold), QX::color(QX::text));
    title->setAlignment(Qt::AlignCenter);
    col->addWidget(title);
    subtitle_ = plainLabel({}, QX::font(14), QX::color(QX::muted), true);
    subtitle_->setAlignment(Qt::AlignCenter);
    col->addWidget(subtitle_);
    col->addSpacing(4);

    qr_ = new QXButton(trq("qr_login_btn"), [this] {
        if (!state_.busy && b_.openQr) b_.openQr(this);
    });
    col->addWidget(qr_);
    qrOr_ = orRow();
    col->addWidget(qrOr_);

    email_ = qx::emailField([this] { primary(); });
    col->addWidget(email_);

    codeBlock_ = new QWidget;
    auto* cb = new QVBoxLayout(codeBlock_);
    cb->setContentsMargins(0, 0, 0, 0);
    cb->setSpacing(8);
    code_ = qx::codeField(QXIcon::lock, [this] { primary(); });
    cb->addWidget(code_);
    auto* links = new QHBoxLayout;
    links->setContentsMargins(2, 0, 2, 0);
    change_ = link(&changeLabel_, QXIcon::edit);
    changeLabel_->setText(trq("change_email"));
    resend_ = link(&resendLabel_, std::nullopt);
    links->addWidget(change_);
    links->addStretch(1);
    links->addWidget(resend_);
    cb->addLayout(links);
    col->addWidget(codeBlock_);

    error_ = plainLabel({}, QX::font(13, QFont::Medium), QX::color(QX::errorText), true);
    error_->setAlignment(Qt::AlignCenter);
    col->addWidget(error_);

    primary_ = new QXButton({}, [this] { primary(); });
    col->addWidget(primary_);
    or_ = orRow();
    col->addWidget(or_);
    google_ = new QXButton(trq("login_google"), [this] { signInGoogle(); }, true);
    col->addWidget(google_);
    anon_ = new QXButton(trq("try_anon"), [this] { signInAnonymously(); }, true);
    col->addWidget(anon_);

    col->addSpacing(10);
    auto* terms = plainLabel(trq("terms"), QX::font(12), QX::color(QX::muted), true);
    terms->setAlignment(Qt::AlignCenter);
    col->addWidget(terms);
    auto* legal = new QHBoxLayout;
    legal->setSpacing(0);
    legal->addStretch(1);
    QLabel* termsLabel = nullptr;
    QLabel* privacyLabel = nullptr;
    Tappable* termsLink = link(&termsLabel, std::nullopt);
    Tappable* privacyLink = link(&privacyLabel, std::nullopt);
    for (QLabel* l : {termsLabel, privacyLabel}) {
        QFont f = QX::font(12, QFont::DemiBold);
        f.setUnderline(true);
        l->setFont(f);
    }
    termsLabel->setText(trq("terms_link"));
    privacyLabel->setText(trq("privacy_link"));
    termsLink->setOnTap([this] { openTerms(); });
    privacyLink->setOnTap([this] { openPrivacy(); });
    legal->addWidget(termsLink);
    legal->addWidget(plainLabel(QStringLiteral("  \u00B7  "), QX::font(12), QX::color(QX::muted)));
    legal->addWidget(privacyLink);
    legal->addStretch(1);
    col->addLayout(legal);
    col->addStretch(1);
    return page;
}

void LoginScreen::sync() {
    const LoginView v = view();
    subtitle_->setText(qs(v.subtitle));
    qr_->setVisible(v.showQr);
    qrOr_->setVisible(v.showQr);
    email_->setFieldEnabled(v.emailEnabled);
    codeBlock_->setVisible(v.showCode);
    change_->setOnTap(v.changeActive ? std::function<void()>([this] { changeEmail(); }) : std::function<void()>());
    resendLabel_->setText(qs(v.resendText));
    setLabelColor(resendLabel_, QX::color(v.resendActive ? QX::accent : QX::muted));
    resend_->setOnTap(v.resendActive ? std::function<void()>([this] { resend(); }) : std::function<void()>());
    const QString errorBefore = error_->isHidden() ? QString() : error_->text();
    error_->setVisible(v.error.has_value());
    error_->setText(v.error ? qs(*v.error) : QString());
    if (v.error && error_->text() != errorBefore) announceAlert(error_);
    primary_->setLabel(qs(v.primary));
    or_->setVisible(v.showOr);
    google_->setVisible(v.showGoogle);
    anon_->setVisible(v.showAnon);
}

bool LoginScreen::countdownRunning() const { return countdown_->isActive(); }

Task<void> LoginScreen::run(QPointer<LoginScreen> self, std::function<Task<void>()> action) {
    if (!self) co_return;
    self->state_.busy = true;
    self->state_.error.reset();
    self->sync();
    std::optional<std::string> error;
    try {
        co_await action();
    } catch (const ApiException& e) {
        error = e.message();
    } catch (...) {
        error = std::string(qx::tr("conn_error"));
    }
    if (!self) co_return;  // the screen was left: nothing to show
    if (error) self->state_.error = std::move(error);
    self->state_.busy = false;
    self->sync();
}

Task<void> LoginScreen::sendThen(QPointer<LoginScreen> self, std::function<Task<void>(std::string)> sendOtp,
                                 std::string email) {
    co_await sendOtp(std::move(email));
    if (!self) co_return;
    self->state_.codeSent = true;
    self->startCountdown();
}

Task<void> LoginScreen::askConfig(QPointer<LoginScreen> self, std::function<Task<nlohmann::json>()> config) {
    nlohmann::json c = nlohmann::json::object();
    try {
        c = co_await config();
    } catch (...) {
    }
    if (!self) co_return;  // a late answer changes nothing
    const LoginSwitches sw = loginSwitches(c);
    self->state_.anonAllowed = sw.anonAllowed;
    self->state_.googleAllowed = sw.googleAllowed;
    self->sync();
}

void LoginScreen::primary() {
    if (state_.busy) return;  // one sign-in call at a time
    if (state_.codeSent) {
        const std::string code = code_->text().trimmed().toStdString();
        auto verify = b_.verifyOtp;
        spawn(run(this, [verify, code] { return verify(code); }), "verify code");
        return;
    }
    const std::string email = email_->text().trimmed().toStdString();
    if (email.find('@') == std::string::npos) {
        state_.error = std::string(qx::tr("invalid_email"));
        sync();
        return;
    }
    send(email);
}

void LoginScreen::send(const std::string& email) {
    QPointer<LoginScreen> self(this);
    auto sendOtp = b_.sendOtp;
    spawn(run(self, [self, sendOtp, email] { return sendThen(self, sendOtp, email); }), "send code");
}

void LoginScreen::startCountdown() {
    countdown_->stop();
    state_.secondsLeft = kResendSeconds;
    sync();
    countdown_->startPeriodic(1000, [this] { tick(); });
}

void LoginScreen::tick() {
    state_.secondsLeft = std::max(0, state_.secondsLeft - 1);
    sync();
    if (state_.secondsLeft <= 0) countdown_->stop();
}

void LoginScreen::resend() {
    if (state_.secondsLeft != 0 || state_.busy) return;
    send(email_->text().trimmed().toStdString());
}

void LoginScreen::changeEmail() {
    countdown_->stop();
    state_.codeSent = false;
    code_->setText({});
    state_.error.reset();
    state_.secondsLeft = 0;
    sync();
}

void LoginScreen::signInGoogle() {
    if (state_.busy || !b_.loginGoogle) return;
    spawn(run(this, b_.loginGoogle), "google sign-in");
}

void LoginScreen::signInAnonymously() {
    if (state_.busy || !b_.loginAnonymous) return;
    spawn(run(this, b_.loginAnonymous), "anonymous sign-in");
}

void LoginScreen::openTerms() {
    if (b_.openUrl) b_.openUrl(termsUrl(b_.webHost));
}

void LoginScreen::openPrivacy() {
    if (b_.openUrl) b_.openUrl(privacyUrl(b_.webHost));
}

void LoginScreen::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintPageGradient(p, rect());
}

}  // namespace qx
