#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace nbx {

struct Tokens;

// What authorised calls need of an identity or a session.
class IdentitySessionBase {
public:
    IdentitySessionBase();
    virtual ~IdentitySessionBase();

    // Whole header lines: "X-Access-Token: ..." and "Veltra-Sgs: ...".
    virtual std::vector<std::string> getHeaders() const = 0;
    // The token sent with a request.
    virtual std::string getAccessToken() const = 0;
    // The eight application parameters in their order: the server's base address, the app id, the
    // client version, the client secret, locale, distribution channel, definition, build id.
    virtual std::vector<std::string> getAppParameters() const = 0;
    // Empty until an account has logged in.
    virtual std::string getAccountId() const { return {}; }
    virtual std::string getPublicAccountId() const { return {}; }

    // The application variables as a JSON object's text; "{}" while there are none.
    std::string getVariablesJson() const;

private:
    struct Variables;
    std::unique_ptr<Variables> m_variables;
};

// An identity keeping a token bundle under its lock, which logs in again by itself once the access
// token has run out. Every read and write of the bundle holds the identity lock; every login holds
// the login turn, never the lock, while its request is on the network.
class IdentityBase : public IdentitySessionBase {
public:
    IdentityBase();
    ~IdentityBase() override;

    // Blocking; stores the new bundle or throws nbx::Exception.
    virtual void login() = 0;
    virtual void clearTokens();
    // Never waits, also while another thread logs in.
    virtual bool isLoggedIn() const;
    // Logs in first when the bundle is expired; concurrent callers wait for that one login. The flag
    // is for the levels above.
    virtual std::string getValidAccessToken(bool flag = false);
    virtual std::string getValidRefreshToken();
    virtual std::string getSegments() const;
    virtual std::string getStoredAccessToken() const;
    virtual std::string getStoredRefreshToken() const;
    virtual void clearAccessToken();
    // Takes the new bundle whole, but keeps the old segments when the new ones are empty.
    virtual void setTokens(const Tokens& tokens);
    virtual void clearRefreshToken();

    std::vector<std::string> getHeaders() const override;
    // The stored token, never renewed here.
    std::string getAccessToken() const override;

protected:
    using Lock = std::unique_lock<std::recursive_mutex>;
    // Held for each read or write of the bundle, so that readers see it before or after a change,
    // never half of it.
    Lock lockIdentity() const;
    // Held for a whole login: one login at a time, and callers that need a fresh bundle wait for it
    // rather than start another. Never taken while the identity lock is held.
    using LoginTurn = std::unique_lock<std::recursive_mutex>;
    LoginTurn takeLoginTurn() const;
    // A copy of the whole bundle, under the lock.
    Tokens getTokens() const;

private:
    bool isBundleExpired() const;

    struct State;
    std::unique_ptr<State> m_state;
};

namespace identity {
class IdentityImpl;
}

// The identity the game makes and hands to every cloud service: a facade over one shared
// implementation that logs the account in and is a service with its own workers.
class Identity : public IdentitySessionBase {
public:
    // The application's cloud settings, in the order getAppParameters lists them.
    struct Params {
        // Without a trailing "/".
        std::string serverUrl;
        // Also the app id of app-scoped paths.
        std::string clientId;
        std::string clientVersion;
        // Signs the logins; from the application's configuration.
        std::string clientSecret;
        std::string locale;
        std::string distributionChannel;
        std::string definition;
        std::string buildId;
    };

    // Every other value is the account login with the stored refresh token.
    enum LoginMethod : int32_t { LOGIN_ACCOUNT = 0, LOGIN_FACEBOOK = 2, LOGIN_GAME_CENTER = 3, LOGIN_DIGITS = 4 };

    using SuccessCallback = std::function<void()>;
    using FailureCallback = std::function<void(int32_t code, const std::string& message)>;

    class Impl;

    // The device identity and the account service over it (orbisk_identity).
    explicit Identity(const Params& params);
    // Over any identity; such a facade has no login service of its own.
    explicit Identity(std::shared_ptr<IdentityBase> impl) : m_impl(std::move(impl)) {}

    // Returns at once; the success or the failure callback runs later on the main thread, unless the
    // implementation shuts down first. Never throws (orbisk_identity).
    void login(int32_t method, const SuccessCallback& onSuccess, const FailureCallback& onFailure);
    // Never waits, also while a login runs.
    bool isLoggedIn() const { return m_impl->isLoggedIn(); }

    std::vector<std::string> getHeaders() const override { return m_impl->getHeaders(); }
    // Runs the account login first when the token is missing or expired; its failure is thrown.
    std::string getAccessToken() const override { return m_impl->getValidAccessToken(false); }
    std::vector<std::string> getAppParameters() const override { return m_impl->getAppParameters(); }
    std::string getAccountId() const override { return m_impl->getAccountId(); }
    std::string getPublicAccountId() const override { return m_impl->getPublicAccountId(); }

    // What the cloud client renews after a 401.
    IdentityBase& getIdentityBase() const { return *m_impl; }
    // The account service; null for a facade made over another identity (orbisk_identity).
    identity::IdentityImpl* getImpl() const;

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

class SessionImpl;

// An application session: an access token renewed with a refresh token, each renewal signed with the
// client secret. The game itself never makes one.
class Session : public IdentitySessionBase {
public:
    // Why a renewal failed. 5 is never given.
    enum ErrorCode : int32_t {
        ERROR_BAD_REQUEST = 0,
        ERROR_NOT_FOUND = 1,
        ERROR_GONE = 2,
        ERROR_FORBIDDEN = 3,
        ERROR_NETWORK = 4,
        ERROR_INVALID_TOKEN = 6,
        ERROR_OTHER = 7,
    };
    // Answers a reply text of the renewal's form ({"accessToken", "accessTokenExpiresIn"}); asked when
    // the session has no refresh token.
    using TokenSource = std::function<std::string()>;

    // The log identity is the one the remote log uploader sends under; null leaves the uploader alone.
    Session(const Identity::Params& params, const std::string& refreshToken, const std::string& encodedId,
            std::shared_ptr<IdentitySessionBase> logIdentity, TokenSource tokenSource = {});
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    ~Session() override;

    // Blocking; returns when the renewal has ended, successfully or not. Never throws.
    virtual void updateAccessToken();
    // A copy of the current token record, taken under the session's lock.
    virtual AccessToken getSessionToken() const;
    // The encoded-id text in standard Base64.
    std::string getEncodedId() const;

    // "X-Access-Token: " with the current token, never renewed here, and an empty "Veltra-Sgs: ".
    std::vector<std::string> getHeaders() const override;
    // Renews first, blocking, when the token is empty or expired; empty when that failed.
    std::string getAccessToken() const override;
    std::vector<std::string> getAppParameters() const override;

    SessionImpl& getImpl() const { return *m_impl; }

private:
    SessionImpl* m_impl;
};

} // namespace nbx
