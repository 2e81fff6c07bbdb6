// The request methods under the endpoints, and session recovery.
#include "app/core/api/Api.h"

namespace qx {

// Clears the stored token, then signs in anonymously or hands over to onSessionLost. True comes
// only from a completed anonymous sign-in, the one case in which the caller sends its request
// again.
Task<bool> Api::_recoverSession() {
    // Another 401 that arrives while a recovery is suspended gets false at once, and its caller
    // returns that 401 unchanged.
    if (recovering_) co_return false;
    recovering_ = true;
    bool recovered = false;
    try {
        const bool anonymous = isAnonymous ? isAnonymous() : false;
        co_await opt_.store->clear();
        if (anonymous) {
            co_await loginAnonymous();
            recovered = true;
        } else if (onSessionLost) {
            co_await onSessionLost();
        }
    } catch (...) {
        recovered = false;
    }
    // Reached after a failure too, because the catch swallows everything; a flag left set would
    // turn recovery off for good.
    recovering_ = false;
    co_return recovered;
}

Task<ApiAnswer> Api::_sendWithRecovery(Request req, SendOptions options, bool auth) {
    ApiAnswer a = co_await _send(req, options);
    if (!auth || a.status != 401 || !laPhanHoiBackend(a.status, a.body)) co_return a;
    const bool recovered = co_await _recoverSession();
    if (!recovered) co_return a;
    // The headers in req date from before the recovery, so they are built anew. The repeat happens
    // once: a second 401 is returned as it is.
    req.headers = co_await _headers(true);
    ApiAnswer again = co_await _send(req, options);
    co_return again;
}

Task<ApiAnswer> Api::_getAnswer(std::string path, GetOptions options) {
    Request req{"GET", std::move(path), {}, {}};
    req.headers = co_await _headers(options.auth);
    SendOptions so{false, true, options.tranDungLai};
    ApiAnswer a = co_await _sendWithRecovery(std::move(req), so, options.auth);
    // After a recovery these are the headers of the repeated request, not of the first 401.
    if (options.nghe) options.nghe(a.headers);
    co_return a;
}

Task<Api::Json> Api::_get(std::string path, GetOptions options) {
    const ApiAnswer a = co_await _getAnswer(std::move(path), std::move(options));
    co_return _parse(a);
}

Task<Api::Json> Api::_post(std::string path, Json body, PostOptions options) {
    Request req{"POST", std::move(path), {}, _bodyWithDevice(std::move(body))};
    req.headers = co_await _headers(options.auth);
    SendOptions so{options.ketNoiMoi, options.lapLaiDuoc, std::nullopt};
    ApiAnswer a = co_await _sendWithRecovery(std::move(req), so, options.auth);
    co_return _parse(a);
}

Task<Api::Json> Api::_delete(std::string path, Json body) {
    Request req{"DELETE", std::move(path), {}, _bodyWithDevice(std::move(body))};
    req.headers = co_await _headers(true);
    ApiAnswer a = co_await _send(std::move(req), SendOptions{});
    co_return _parse(a);
}

}  // namespace qx
