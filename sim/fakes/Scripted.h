#pragma once
// Base of the recording port fakes: every call is recorded, and a test can make
// a method fail, hang, answer later (virtual or real time), or wait for release.
#include "base/async/Clock.h"
#include "base/async/Deferred.h"
#include "base/async/Task.h"

#include <map>
#include <string>
#include <vector>

namespace qx::sim {

struct Call {
    std::string method;
    std::string args;
};

class Scripted {
public:
    explicit Scripted(Clock& clock = Clock::instance()) : clock_(clock) {}
    // Calls still hanging or held fail when the fake goes, so no caller stays suspended.
    virtual ~Scripted() { cancelWaiting(); }
    Scripted(const Scripted&) = delete;
    Scripted& operator=(const Scripted&) = delete;

    // The next `times` calls (-1: all) raise std::runtime_error(message).
    void failOn(const std::string& method, std::string message = "fake failure", int times = -1);
    // Calls never complete.
    void hangOn(const std::string& method);
    // Calls complete after ms on the fake's clock.
    void answerLater(const std::string& method, std::int64_t ms);
    // Calls wait until release(method) (each release lets every waiting call go on).
    void holdOn(const std::string& method);
    void release(const std::string& method);
    // Back to answering at once.
    void answerNormally(const std::string& method);
    // Every call hanging or held now fails (std::runtime_error "cancelled").
    void cancelWaiting();

    const std::vector<Call>& calls() const { return calls_; }
    std::vector<std::string> methods() const;  // call order, method names only
    int count(const std::string& method) const;
    void clearCalls() { calls_.clear(); }

protected:
    // Records the call and applies the script; fakes start each operation with it.
    Task<void> enter(std::string method, std::string args = {});
    void record(std::string method, std::string args = {}) { calls_.push_back({std::move(method), std::move(args)}); }

private:
    enum class Kind { Answer, Fail, Hang, Later, Hold };
    struct Rule {
        Kind kind = Kind::Answer;
        std::string message;
        int times = -1;
        std::int64_t ms = 0;
        Deferred<void> gate;
    };

    Clock& clock_;
    std::vector<Call> calls_;
    std::map<std::string, Rule> rules_;
    std::vector<Deferred<void>> hanging_;
};

}  // namespace qx::sim
