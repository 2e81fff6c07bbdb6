#include "app/features/auth/QrLoginScreen.h"

#include "base/async/Clock.h"
#include "app/core/i18n/Translate.h"
#include "app/core/tv/TvFocusable.h"
#include "app/design/Accessible.h"
#include "app/design/Icons.h"
#include "app/design/Navigator.h"
#include "app/design/QX.h"
#include "app/design/Spinner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <cmath>

namespace qx {

namespace {

constexpr QRgb kGradientTop = 0xFF0C1426;
constexpr QRgb kGradientBottom = 0xFF070D1A;
constexpr QRgb kErrorText = 0xFFE06A6A;

QString text(std::string_view utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }

QLabel* label(const QString& t, const QFont& font, QRgb color, bool wrap = false) {
    auto* l = new QLabel;
    l->setTextFormat(Qt::PlainText);
    l->setText(t);
    l->setFont(font);
    l->setWordWrap(wrap);
    l->setAlignment(Qt::AlignHCenter);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, QX::color(color));
    l->setPalette(p);
    return l;
}

// An icon drawn at a fixed size.
class Glyph : public QWidget {
public:
    Glyph(QXIcon icon, QRgb color, int px) : icon_(icon), color_(color), px_(px) { setFixedSize(px, px); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        drawIcon(p, QRectF(rect()), icon_, QX::color(color_), px_);
    }

private:
    QXIcon icon_;
    QRgb color_;
    int px_;
};

// The white rounded card around the QR image.
class WhiteCard : public QWidget {
public:
    explicit WhiteCard(QWidget* child) {
        auto* lay = new QVBoxLayout(this);
        lay->setContentsMargins(12, 12, 12, 12);
        lay->addWidget(child);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(rect()), 20, 20);
    }
};

}  // namespace

// ---- QrImage ----

QrImage::QrImage(QWidget* parent) : QWidget(parent) {
    setFixedSize(kSide, kSide);
    setAccessibleName(QStringLiteral("qr code"));
}

void QrImage::setText(const std::string& t) {
    if (t == text_ && (matrix_ || t.empty())) return;
    text_ = t;
    matrix_ = QrEncoder::encode(text_);
    update();
}

void QrImage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    if (!matrix_) return;
    // The encoder's own quiet zone is left out: the 10 px white border is this view's.
    const int q = QrEncoder::kQuietZone;
    const int n = matrix_->size - 2 * q;
    if (n <= 0) return;
    const double span = kSide - 2 * kQuiet;
    // Module edges on whole pixels, so neighbouring modules touch without seams.
    auto edge = [&](int i) { return kQuiet + static_cast<int>(std::lround(i * span / n)); };
    for (int y = 0; y < n; ++y) {
        const int y0 = edge(y), y1 = edge(y + 1);
        for (int x = 0; x < n; ++x)
            if (matrix_->at(x + q, y + q)) p.fillRect(edge(x), y0, edge(x + 1) - edge(x), y1 - y0, Qt::black);
    }
}

// ---- QrLoginScreen ----

QrLoginScreen::QrLoginScreen(QrBinding binding, QWidget* parent) : QWidget(parent) {
    Clock& clock = binding.clock ? *binding.clock : Clock::instance();
    flow_ = std::make_unique<QrLoginFlow>(std::move(binding), [this] { sync(); }, [this] { signedIn(); });

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 16, 16, 24);
    outer->setSpacing(0);
    auto* top = new QHBoxLayout;
    back_ = new TvFocusable(new Glyph(QXIcon::arrowBack, QX::text, 24), [this] {
        if (Navigator* nav = Navigator::of(this)) nav->maybePop();
    });
    back_->setFixedSize(40, 40);
    back_->setFocusRadius(20);
    setAccessibleNameKey(back_, "a11y_back");
    top->addWidget(back_);
    top->addStretch(1);
    outer->addLayout(top);

    auto* column = new QWidget;
    column->setMaximumWidth(420);
    auto* col = new QVBoxLayout(column);
    col->setContentsMargins(8, 0, 8, 0);
    col->setSpacing(0);
    col->addStretch(1);
    col->addWidget(label(text(qx::tr("qr_login_title")), QX::font(24, QFont::Bold), QX::text, true));
    col->addSpacing(8);
    col->addWidget(label(text(qx::tr("qr_tv_instruction")), QX::font(14), QX::muted, true));
    col->addSpacing(24);

    // The main block: one of success, generating, the QR card.
    success_ = new QWidget;
    auto* sl = new QVBoxLayout(success_);
    sl->setSpacing(12);
    sl->addWidget(new Glyph(QXIcon::checkCircle, QX::accent, 72), 0, Qt::AlignHCenter);
    successText_ = label(text(qx::tr("qr_success")), QX::font(17, QFont::Bold), QX::accent, true);
    sl->addWidget(successText_);
    col->addWidget(success_);

    generating_ = new QWidget;
    auto* gl = new QVBoxLayout(generating_);
    gl->setSpacing(14);
    gl->addWidget(new Spinner(40, QX::color(QX::accent)), 0, Qt::AlignHCenter);
    generatingText_ = label(text(qx::tr("qr_generating")), QX::font(14), QX::muted, true);
    gl->addWidget(generatingText_);
    col->addWidget(generating_);

    qr_ = new QrImage;
    card_ = new WhiteCard(qr_);
    col->addWidget(card_, 0, Qt::AlignHCenter);

    codeBlock_ = new QWidget;
    auto* cl = new QVBoxLayout(codeBlock_);
    cl->setContentsMargins(0, 20, 0, 0);
    cl->setSpacing(6);
    cl->addWidget(label(text(qx::tr("qr_or_code")), QX::font(13), QX::muted, true));
    code_ = label({}, QX::font(28, QFont::ExtraBold), QX::accent);
    cl->addWidget(code_);
    col->addWidget(codeBlock_);

    error_ = label({}, QX::font(13.5, QFont::DemiBold), kErrorText, true);
    error_->setContentsMargins(0, 14, 0, 0);
    col->addWidget(error_);
    col->addStretch(1);

    auto* centre = new QHBoxLayout;
    centre->addWidget(column);
    outer->addLayout(centre, 1);

    sync();
    // Right after the first frame.
    QPointer<QrLoginScreen> self(this);
    clock.post([self] {
        if (self) self->flow_->start();
    });
}

QrLoginScreen::~QrLoginScreen() = default;

void QrLoginScreen::sync() {
    const QrView v = qrView(flow_->state());
    success_->setVisible(v.main == QrView::Main::success);
    generating_->setVisible(v.main == QrView::Main::generating);
    card_->setVisible(v.main == QrView::Main::code);
    if (v.main == QrView::Main::code) qr_->setText(*flow_->state().sessionId);
    codeBlock_->setVisible(v.showShortCode);
    code_->setText(text(v.spacedCode));
    error_->setVisible(v.error.has_value());
    error_->setText(v.error ? text(*v.error) : QString());
}

void QrLoginScreen::signedIn() {
    // Every page above the first one goes; by now the home shell stands there.
    if (Navigator* nav = Navigator::of(this)) nav->popToFirst();
}

QString QrLoginScreen::shortCodeText() const { return codeBlock_->isVisibleTo(this) ? code_->text() : QString(); }
QString QrLoginScreen::errorText() const { return error_->isVisibleTo(this) ? error_->text() : QString(); }
QString QrLoginScreen::mainText() const {
    if (success_->isVisibleTo(this)) return successText_->text();
    if (generating_->isVisibleTo(this)) return generatingText_->text();
    return {};
}

void QrLoginScreen::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QLinearGradient g(0, 0, 0, height());
    g.setColorAt(0, QX::color(kGradientTop));
    g.setColorAt(1, QX::color(kGradientBottom));
    p.fillRect(rect(), g);
}

void openQrLogin(AppState& state, QWidget* context) {
    Navigator* nav = Navigator::of(context);
    if (!nav) return;
    nav->push(new QrLoginScreen(qrBinding(state)), RouteInfo{QrLoginScreen::kRouteName});
}

}  // namespace qx
