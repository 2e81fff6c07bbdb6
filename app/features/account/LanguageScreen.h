#pragma once
// The language page: "automatic" (never ticked) and the 23 languages with their
// flags and native names, the current one ticked. A tap awaits the state's
// language change, waits 200 ms and closes the page if it is still on top; the
// page follows the change meanwhile (texts and tick). Row 0 is the automatic
// row, then the table's languages.
#include "app/features/account/ChoicePage.h"

#include <QPointer>

class QLabel;

namespace qx {

class Navigator;

class LanguageScreen : public ChoicePage {
    Q_OBJECT
public:
    static constexpr std::int64_t kCloseDelayMs = 200;

    explicit LanguageScreen(AccountBinding binding, QWidget* parent = nullptr);
    void choose(int index) override;

protected:
    void changeEvent(QEvent* e) override;

private:
    void sync();
    void alignNames();
    static Task<void> apply(QPointer<LanguageScreen> self, QPointer<Navigator> nav, AccountBinding b, std::string code);
    QLabel* autoLabel_ = nullptr;
    std::vector<QLabel*> names_;  // the native names, in table order
    std::vector<std::string> codes_;
    std::string current_;
};

}  // namespace qx
