#pragma once
// The protocol page: automatic, QuorGuardX or WireGuard, the current one ticked.
// A tap on another row sets it (not awaited); any tap closes the page.
#include "app/features/account/ChoicePage.h"

namespace qx {

class ProtocolScreen : public ChoicePage {
    Q_OBJECT
public:
    explicit ProtocolScreen(AccountBinding binding, QWidget* parent = nullptr);
    void choose(int index) override;

private:
    std::vector<std::string> ids_;
    std::string current_;
};

}  // namespace qx
