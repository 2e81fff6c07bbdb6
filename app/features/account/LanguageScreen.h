#pragma once
// The language page: "automatic" (never ticked) and the 23 languages with their
// flags and native names, the current one ticked. A tap awaits the state's
// language change, waits 200 ms and closes the page if it is still on top; the
// page follows the change meanwhile (texts and tick).
#include "app/features/account/AccountBinding.h"

#include <QPointer>
#include <QWidget>

class QLabel;

namespace qx {

class Navigator;
class PageHeader;

class LanguageScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr std::int64_t kCloseDelayMs = 200;

    explicit LanguageScreen(AccountBinding binding, QWidget* parent = nullptr);

    // Row 0 is the automatic row, then the table's languages.
    int rowCount() const { return static_cast<int>(rows_.size()); }
    QWidget* row(int index) const { return rows_.at(static_cast<std::size_t>(index)); }
    int tickedRow() const;
    void choose(int index);
    PageHeader* header() const { return header_; }

protected:
    void changeEvent(QEvent* e) override;

private:
    void sync();
    void alignNames();
    static Task<void> apply(QPointer<LanguageScreen> self, QPointer<Navigator> nav, AccountBinding b, std::string code);
    AccountBinding b_;
    PageHeader* header_;
    QLabel* autoLabel_ = nullptr;
    std::vector<QWidget*> rows_;
    std::vector<QLabel*> names_;  // the native names, in table order
    std::vector<std::string> codes_;
    std::string current_;
};

}  // namespace qx
