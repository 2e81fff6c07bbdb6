#pragma once
// The kit's single-line text field: fill 0x0DFFFFFF, radius 13, a hairline border
// (1.4 px accent while focused), 15 px text, 14 px muted hint, a 20 px muted icon
// before the text. Numeric fields admit digits only (typed or pasted). Enter
// submits. The line edit is the text controller: callers read and set it directly.
#include "app/design/Icons.h"

#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;

namespace qx {

class QXField : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QString hint;
        std::optional<QXIcon> icon;
        bool numeric = false;
        bool enabled = true;
        bool autofocus = false;
        std::function<void(const QString&)> onChanged;
        std::function<void(const QString&)> onSubmitted;
    };

    explicit QXField(Options options, QWidget* parent = nullptr);

    QLineEdit* edit() const { return edit_; }
    QString text() const;
    void setText(const QString& text);
    // The hint shown while the field is empty (a language change sets it again).
    void setHint(const QString& hint);
    QString hint() const;
    void setFieldEnabled(bool enabled);
    bool numeric() const { return numeric_; }
    bool showsFocus() const { return focused_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    // The hint is 14 px, the text 15 px: the line edit's one font follows whether it is empty.
    void fitFont();

    QLineEdit* edit_;
    std::optional<QXIcon> icon_;
    bool numeric_;
    bool autofocus_;
    bool autofocused_ = false;
    bool focused_ = false;
    std::function<void(const QString&)> onChanged_, onSubmitted_;
};

}  // namespace qx
