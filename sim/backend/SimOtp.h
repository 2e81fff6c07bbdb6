#pragma once
// One-time codes sent "by e-mail": the simulator prints them and writes them to
// its state folder instead. Codes expire, wrong codes are counted, a used code
// stays used, and a new code for the same address must wait a while.
#include <cstdint>
#include <map>
#include <string>

namespace qx::sim {

struct OtpRequest {
    std::string id, email, code, lang;
    std::int64_t sentMs = 0, expiresMs = 0;
    int wrongTries = 0;
    bool used = false;
    bool replaced = false;  // a newer code went to the same address
};

class SimOtp {
public:
    enum class Check { Ok, NotFound, Expired, Used, Wrong };
    static constexpr int kMaxWrongTries = 5;

    SimOtp(std::int64_t ttlMs, std::int64_t resendMs) : ttlMs_(ttlMs), resendMs_(resendMs) {}

    // A new code, or nothing when the last one for this address is too recent
    // (*waitMs then tells how long is left).
    const OtpRequest* send(const std::string& email, const std::string& lang, const std::string& code,
                           const std::string& id, std::int64_t nowMs, std::int64_t* waitMs);
    // Checks a code; *email gets the address of the request. A wrong code counts
    // towards the limit; a right one is used up only by markUsed, so a refusal
    // for another reason (a full account) leaves it valid.
    Check verify(const std::string& id, const std::string& code, std::int64_t nowMs, std::string* email);
    void markUsed(const std::string& id);
    const OtpRequest* latestFor(const std::string& email) const;

private:
    std::int64_t ttlMs_, resendMs_;
    std::map<std::string, OtpRequest> byId_;
    std::map<std::string, std::string> lastIdByEmail_;
};

}  // namespace qx::sim
