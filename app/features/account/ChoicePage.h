#pragma once
// A page of one-tick choices (the protocol and language pages): the header, then
// a scrolling column of rows in cards, one of them ticked.
#include "app/features/account/AccountBinding.h"

#include <QWidget>

#include <vector>

class QLabel;
class QVBoxLayout;

namespace qx {

class PageHeader;

class ChoicePage : public QWidget {
    Q_OBJECT
public:
    // The rows in order, and which of them carries the tick (-1: none).
    int rowCount() const { return static_cast<int>(rows_.size()); }
    QWidget* row(int index) const { return rows_.at(static_cast<std::size_t>(index)); }
    int tickedRow() const;
    virtual void choose(int index) = 0;
    PageHeader* header() const { return header_; }

protected:
    ChoicePage(AccountBinding binding, int spacing, QWidget* parent);
    const AccountBinding& binding() const { return b_; }
    QVBoxLayout* column() const { return column_; }
    // Appends a row in a card: the leading view, the texts, the tick when ticked; a tap
    // chooses it. titleOut receives the title label.
    QWidget* addRow(QWidget* lead, const QString& title, const QString& subtitle, bool ticked,
                    QLabel** titleOut = nullptr);
    const std::vector<QWidget*>& rows() const { return rows_; }
    static void setTicked(QWidget* row, bool on);

private:
    AccountBinding b_;
    PageHeader* header_;
    QVBoxLayout* column_;
    std::vector<QWidget*> rows_;
};

}  // namespace qx
