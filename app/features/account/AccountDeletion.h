#pragma once
// Deleting the account: two confirmations, the backend call, the event, and
// what the person sees. A failed deletion shows the error and keeps the person
// signed in; only a deletion the backend accepted signs out.
#include "base/async/Task.h"

#include <exception>
#include <functional>
#include <string>

namespace qx {

struct AccountDeletionSteps {
    // Asks with the first (1) or second (2) dialog; true for the confirm button.
    std::function<Task<bool>(int dialog)> ask;
    // The screen is still shown.
    std::function<bool()> mounted;
    std::function<Task<void>()> deleteAccount;
    // The usage event; its failure does not undo a deletion.
    std::function<void()> logDelete;
    // A toast on the screen: the text and whether it is an error.
    std::function<void(std::string text, bool error)> toast;
    // Signs out (AccountScreen::onLogout).
    std::function<void()> logout;
};

enum class DeletionOutcome { cancelled, unmounted, deleted, failed };

Task<DeletionOutcome> runAccountDeletion(AccountDeletionSteps steps);

// tr("delete_error"), ": " and the error's text form (ApiException::toString for a backend error).
std::string deleteErrorText(const std::exception_ptr& e);

}  // namespace qx
