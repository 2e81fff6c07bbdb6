#include "app/features/account/AccountDeletion.h"

#include "app/core/api/ApiException.h"
#include "app/core/i18n/Translate.h"

namespace qx {

std::string deleteErrorText(const std::exception_ptr& e) {
    std::string detail;
    try {
        if (e) std::rethrow_exception(e);
    } catch (const ApiException& x) {
        detail = x.toString();
    } catch (const std::exception& x) {
        detail = x.what();
    } catch (...) {
        detail = "unknown error";
    }
    return std::string(tr("delete_error")) + ": " + detail;
}

Task<DeletionOutcome> runAccountDeletion(AccountDeletionSteps s) {
    const bool first = co_await s.ask(1);
    if (!first) co_return DeletionOutcome::cancelled;
    if (!s.mounted()) co_return DeletionOutcome::unmounted;
    const bool second = co_await s.ask(2);
    if (!second) co_return DeletionOutcome::cancelled;
    if (!s.mounted()) co_return DeletionOutcome::unmounted;

    std::exception_ptr failure;
    try {
        co_await s.deleteAccount();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (s.mounted()) s.toast(deleteErrorText(failure), true);
        co_return DeletionOutcome::failed;
    }
    try {
        s.logDelete();
    } catch (...) {
    }
    if (s.mounted()) s.toast(std::string(tr("del_done")), false);
    s.logout();
    co_return DeletionOutcome::deleted;
}

}  // namespace qx
