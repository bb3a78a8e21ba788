#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace nbx {

// What authorised calls need of an identity or a session.
class IdentitySessionBase {
public:
    virtual ~IdentitySessionBase() = default;
    // Whole header lines: "X-Access-Token: ..." and "Veltra-Sgs: ...".
    virtual std::vector<std::string> getHeaders() const = 0;
    // Empty when not logged in.
    virtual std::string getAccessToken() const = 0;
    // The server's base address, the app id, ..., the client secret (fourth).
    virtual std::vector<std::string> getAppParameters() const = 0;
};

// An identity that can log in again after its token was refused.
class IdentityBase : public IdentitySessionBase {
public:
    // Empties the access token only.
    virtual void clearAccessToken() = 0;
    // Blocking; throws nbx::Exception when the login fails.
    virtual void login() = 0;
};

// The public identity facade over the identity that does the work.
class Identity : public IdentitySessionBase {
public:
    explicit Identity(std::shared_ptr<IdentityBase> impl) : m_impl(std::move(impl)) {}

    std::vector<std::string> getHeaders() const override { return m_impl->getHeaders(); }
    std::string getAccessToken() const override { return m_impl->getAccessToken(); }
    std::vector<std::string> getAppParameters() const override { return m_impl->getAppParameters(); }

    IdentityBase& getIdentityBase() const { return *m_impl; }

private:
    std::shared_ptr<IdentityBase> m_impl;
};

// A session access token with its expiry on the monotonic clock.
struct AccessToken {
    std::string token;
    // Milliseconds of std::chrono::steady_clock.
    int64_t expiryTime = 0;

    static int64_t now() {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    bool isExpired() const { return now() >= expiryTime; }
};

// A cloud session whose token is renewed with the backend.
class Session : public IdentitySessionBase {
public:
    // Blocking.
    virtual void updateAccessToken() = 0;
    // A copy of the current token record, taken under the session's lock.
    virtual AccessToken getSessionToken() const = 0;
};

} // namespace nbx
