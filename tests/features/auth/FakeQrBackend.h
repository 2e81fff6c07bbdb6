#pragma once
// A fake of the QR sign-in's backend calls: every code request and poll waits on
// a Deferred that the test settles (code requests answer at once unless told).
#include "app/core/api/ApiException.h"
#include "base/async/Deferred.h"
#include "app/features/auth/QrLoginFlow.h"
#include "tests/support/Cancel.h"

#include <string>
#include <vector>

namespace qx::test {

// Every call waits on a Deferred the test settles; auto answers settle at once.
struct FakeQrBackend {
    bool ensureFails = false;
    int ensureCalls = 0;
    int nextCode = 1;
    bool autoGenerate = true;  // a fresh code at once
    std::vector<qx::Deferred<qx::QrCode>> gens;
    struct Poll {
        std::string sessionId;
        qx::Deferred<qx::QrPollResult> answer;
    };
    std::vector<Poll> polls;
    std::vector<std::string> logins;
    qx::Deferred<void> login;  // held until settled, unless autoLogin
    bool autoLogin = true;

    FakeQrBackend() = default;
    FakeQrBackend(const FakeQrBackend&) = delete;
    FakeQrBackend& operator=(const FakeQrBackend&) = delete;
    // What the test left unanswered fails at the end.
    ~FakeQrBackend() {
        cancelAll(gens);
        auto waiting = polls;
        for (auto& p : waiting) cancel(p.answer);
        cancel(login);
    }

    qx::QrBinding binding(qx::Clock& clock) {
        qx::QrBinding b;
        b.ensureAnonSession = [this] {
            ++ensureCalls;
            qx::Deferred<void> d;
            if (ensureFails)
                d.reject(std::make_exception_ptr(qx::ApiException("offline")));
            else
                d.resolve();
            return d.task();
        };
        b.qrGenerate = [this] {
            qx::Deferred<qx::QrCode> d;
            gens.push_back(d);
            if (autoGenerate) answerGen(gens.size() - 1);
            return d.task();
        };
        b.qrPoll = [this](std::string sid) {
            polls.push_back({std::move(sid), {}});
            return polls.back().answer.task();
        };
        b.loginWithToken = [this](std::string token) {
            logins.push_back(std::move(token));
            if (autoLogin) return qx::Deferred<void>(ready()).task();
            return login.task();
        };
        b.clock = &clock;
        return b;
    }
    static qx::Deferred<void> ready() {
        qx::Deferred<void> d;
        d.resolve();
        return d;
    }
    // Answers generate call i with the next code "Cn" / session "sid-n".
    void answerGen(std::size_t i) {
        const int n = nextCode++;
        gens[i].resolve(qx::QrCode{"C" + std::to_string(n), "sid-" + std::to_string(n)});
    }
    void answerPoll(std::size_t i, std::string status, std::string token = {}, std::string code = {}) {
        polls[i].answer.resolve(qx::QrPollResult{std::move(code), std::move(status), std::move(token)});
    }
};

}  // namespace qx::test
