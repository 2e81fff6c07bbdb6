#pragma once
// The protocol page: automatic, QuorGuardX or WireGuard, the current one ticked.
// A tap on another row sets it (not awaited); any tap closes the page.
#include "app/features/account/AccountBinding.h"

#include <QWidget>

namespace qx {

class PageHeader;
class SettingsRow;

class ProtocolScreen : public QWidget {
    Q_OBJECT
public:
    explicit ProtocolScreen(AccountBinding binding, QWidget* parent = nullptr);

    // The rows in order, and which of them carries the tick (-1: none).
    int rowCount() const { return static_cast<int>(rows_.size()); }
    QWidget* row(int index) const { return rows_.at(static_cast<std::size_t>(index)); }
    int tickedRow() const;
    void choose(int index);
    PageHeader* header() const { return header_; }

private:
    AccountBinding b_;
    PageHeader* header_;
    std::vector<QWidget*> rows_;
    std::vector<std::string> ids_;
    std::string current_;
};

}  // namespace qx
