#pragma once
// The bar over every page while the network does not answer: a warning icon,
// tr("net_weak") in at most two lines, and a retry button that reads
// tr("processing") and does nothing while a retry runs.
#include <QWidget>

#include <functional>
#include <string>

class QLabel;

namespace qx {

class TvFocusable;

class WeakNetBar : public QWidget {
    Q_OBJECT
public:
    explicit WeakNetBar(std::function<void()> onRetry, QWidget* parent = nullptr);

    // Also brings the texts to the current language (the boot view calls it on every change).
    void setRetrying(bool retrying);
    bool retrying() const { return retrying_; }
    QString buttonText() const;
    QString messageText() const;
    TvFocusable* button() const { return button_; }

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    class Message;
    std::function<void()> onRetry_;
    bool retrying_ = false;
    std::string lang_;
    Message* message_;
    TvFocusable* button_;
    QLabel* buttonLabel_;
};

}  // namespace qx
