#pragma once
// The QR sign-in without widgets: make sure the device has a session, fetch a
// code, poll its status every 2 s and renew it every 110 s, adopt the token the
// phone approves. What the screen shows is QrState (and qrView of it); the
// screen only paints it. Polls never overlap: a tick that comes while one runs
// waits for it, so an answer about an older code never lands after a newer one.
#include "app/core/api/ApiTypes.h"
#include "base/async/Task.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qx {

class AppState;
class Clock;
class Timer;

// What the QR screen calls, bound to the one AppState by qrBinding.
struct QrBinding {
    std::function<Task<void>()> ensureAnonSession;
    std::function<Task<QrCode>()> qrGenerate;
    std::function<Task<QrPollResult>(std::string sessionId)> qrPoll;
    std::function<Task<void>(std::string token)> loginWithToken;
    Clock* clock = nullptr;  // nullptr: the process clock
};

QrBinding qrBinding(AppState& state);

struct QrState {
    std::optional<std::string> sessionId;  // the text in the QR image
    std::optional<std::string> shortCode;
    std::optional<std::string> error;
    bool done = false;  // the approval arrived
};

// What the screen draws for a state.
struct QrView {
    enum class Main { success, generating, code };
    Main main = Main::generating;
    bool showShortCode = false;
    std::string spacedCode;  // the short code with one space between every two characters
    std::optional<std::string> error;
};
QrView qrView(const QrState& s);
// "AB12" -> "A B 1 2" (by characters, not bytes).
std::string spaced(const std::string& code);

class QrLoginFlow {
public:
    static constexpr std::int64_t kPollMs = 2'000;
    static constexpr std::int64_t kRenewMs = 110'000;
    static constexpr std::int64_t kSuccessPauseMs = 650;

    // onChange after every change of state(); onSignedIn once the approved token was adopted
    // (only while the flow still exists). A failed sign-in shows its error and a new code.
    QrLoginFlow(QrBinding binding, std::function<void()> onChange, std::function<void()> onSignedIn);
    // Cancels both timers; answers that arrive later change nothing (an adoption under way still completes).
    ~QrLoginFlow();
    QrLoginFlow(const QrLoginFlow&) = delete;
    QrLoginFlow& operator=(const QrLoginFlow&) = delete;

    // Session, first code, then the two timers.
    void start();
    const QrState& state() const { return s_; }
    bool pollRunning() const { return polling_; }
    bool timersRunning() const;
    int pollsStarted() const { return pollsStarted_; }

private:
    struct Life {
        QrLoginFlow* flow;
        bool alive = true;
    };
    static Task<void> run(std::shared_ptr<Life> life);
    static Task<void> generate(std::shared_ptr<Life> life);
    static Task<void> poll(std::shared_ptr<Life> life);
    static Task<void> restartAfter(std::shared_ptr<Life> life, std::string failure);
    void startTimers();
    void tick();
    void changed();

    QrBinding b_;
    Clock& clock_;
    std::function<void()> onChange_, onSignedIn_;
    QrState s_;
    std::unique_ptr<Timer> pollTimer_, renewTimer_;
    std::shared_ptr<Life> life_;
    bool started_ = false;
    bool polling_ = false;
    bool pollDue_ = false;
    int genTicket_ = 0;
    int pollsStarted_ = 0;
};

}  // namespace qx
