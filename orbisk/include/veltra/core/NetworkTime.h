#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace nbx {

class IdentitySessionBase;

// The backend's time, accepted only with a valid signature under the client secret, then carried
// forward on the monotonic clock.
class NetworkTime {
public:
    class Impl;
    // Milliseconds of a monotonic clock.
    using Clock = std::function<int64_t()>;

    explicit NetworkTime(std::shared_ptr<IdentitySessionBase> identity);
    // With the clock to extrapolate on, called from any thread.
    NetworkTime(std::shared_ptr<IdentitySessionBase> identity, Clock clock);
    NetworkTime(const NetworkTime&) = delete;
    NetworkTime& operator=(const NetworkTime&) = delete;
    ~NetworkTime();

    // One asynchronous synchronisation; one of the callbacks later runs on the main thread.
    void sync(const std::function<void(uint64_t seconds)>& onSuccess,
              const std::function<void(int code, const std::string& message)>& onError);
    // Seconds since the epoch; 0 until a sync has succeeded. Non-blocking.
    uint64_t getTime();

    // The server time in seconds of a time reply whose signature matches under the signing key.
    // Throws nbx::Exception (code 400) for a wrong signature and the JSON errors for a bad reply.
    static uint64_t verifyReply(const std::string& body, const std::string& signingKey);
    // The client secret, filled up with "=" to 32 characters.
    static std::string makeSigningKey(const std::string& secret);

private:
    Impl* m_impl;
};

} // namespace nbx
