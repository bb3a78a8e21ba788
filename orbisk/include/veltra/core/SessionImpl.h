#pragma once

#include "util/JSON.h"
#include "veltra/core/IdentitySessionBase.h"
#include "veltra/core/ServiceImplBase.h"

#include <functional>
#include <memory>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace nbx {

// The session's state and its renewals, run on workers of its own.
class SessionImpl : public ServiceImplBase {
public:
    using SuccessCallback = std::function<void(const AccessToken&)>;
    using ErrorCallback = std::function<void(Session::ErrorCode)>;

    SessionImpl(const Identity::Params& params, const std::string& refreshToken, const std::string& encodedId,
                std::shared_ptr<IdentitySessionBase> logIdentity, Session::TokenSource tokenSource);

    // Blocking; see Session::updateAccessToken.
    void updateAccessToken();
    // Queues one renewal; a renewal that waited for another one reuses that token while it is fresh.
    // Neither callback runs when the session shuts down first.
    void updateAccessTokenInternal(const SuccessCallback& onSuccess, const ErrorCallback& onError);
    // The renewal request itself, on a worker; no callback once the session shuts down.
    void refreshAccessToken(const SuccessCallback& onSuccess, const ErrorCallback& onError);

    AccessToken getToken() const;
    const Identity::Params& getParams() const { return m_params; }
    const std::string& getEncodedIdText() const { return m_encodedId; }

    // The object that a renewal signs: "app" and "device", members in key order.
    util::JSON describe() const;
    // Standard Base64 of HMAC-SHA256 under the client secret filled to 32 characters, without "=".
    static std::string sign(const std::string& secret, const std::string& env);
    // The failure a renewal reports for an nbx::Exception of that code.
    static Session::ErrorCode errorCodeOf(int32_t code);

    // What a renewal reply gives.
    struct Reply {
        std::string accessToken;
        int32_t expiresInSeconds = 0;
    };
    // Throws the JSON errors for a reply without a string "accessToken" and a 32-bit number
    // "accessTokenExpiresIn". The log level ("OFF" when the reply has none or is not JSON) is read
    // first, so it is set even then.
    static Reply readReply(const std::string& body, std::string& deviceLogLevel);

private:
    using Lock = std::unique_lock<std::recursive_mutex>;
    // What one renewal gave: a token, or the failure.
    struct Outcome {
        std::optional<AccessToken> token;
        Session::ErrorCode error = Session::ERROR_OTHER;
    };

    // The request and the stored result; none when the session shuts down.
    std::optional<Outcome> renew();
    static void deliver(const std::optional<Outcome>& outcome, const SuccessCallback& onSuccess,
                        const ErrorCallback& onError);
    uint64_t resultsStored() const;

    AccessToken storeToken(const Reply& reply);
    void configureLog(const std::string& level);
    void fail();

    const Identity::Params m_params;
    const std::string m_encodedId;
    const std::shared_ptr<IdentitySessionBase> m_logIdentity;
    const Session::TokenSource m_tokenSource;
    mutable std::recursive_mutex m_stateMutex;
    // Held by the one renewal that talks to the backend.
    std::recursive_mutex m_renewalMutex;
    std::string m_accessToken;
    std::string m_refreshToken;
    int64_t m_expiry = 0;
    // Counts the tokens and failures stored, so that a renewal knows whether a result is newer than itself.
    uint64_t m_resultsStored = 0;
};

} // namespace nbx
