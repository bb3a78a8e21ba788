#pragma once

#include "util/JSON.h"
#include "veltra/core/Configuration.h"
#include "veltra/core/IdentitySessionBase.h"
#include "veltra/core/ServiceImplBase.h"
#include "veltra/identity/IdentityLevel2.h"
#include "veltra/identity/SocialNetworkLoginProvider.h"
#include "veltra/social/Social.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace nbx::identity {

// The account identity the facade shares: the account login through the session endpoint or a social
// network, with its results reported to callbacks on the main thread. At most one failure is
// reported per login call, also for logins that services start later on their own.
class IdentityImpl : public IdentityLevel2,
                     public std::enable_shared_from_this<IdentityImpl>,
                     public ServiceImplBase {
public:
    static constexpr const char* REFRESH_TOKEN_KEY = "VeltraIdentityRefreshToken";

    IdentityImpl(std::unique_ptr<IdentityLevel1> device, Social& social);
    ~IdentityImpl() override;

    // Starts a login by the method on the workers (or the social network); never throws.
    void login(int32_t method, const Identity::SuccessCallback& onSuccess, const Identity::FailureCallback& onFailure);
    // The account login: blocking, one login at a time (the login turn); throws nbx::Exception.
    void login() override;
    // Also logs out of the social network of the profile.
    void clearTokens() override;
    std::string getRefreshTokenKey() const override { return REFRESH_TOKEN_KEY; }
    // Throws nbx::VeltraLoginRequiredException.
    void onLoginRequired() override;

    Configuration& getConfiguration() { return *m_configuration; }

    // What a session-login reply of status 200 gives, read without storing anything. Throws
    // nbx::Exception "Login failed: Invalid response string" (-1) for a reply without them.
    struct LoginReply {
        Tokens tokens;
        User profile;
        // Compact, as the cache keeps it.
        std::string profileText;
        // The "config" object, its members checked.
        util::JSON config;
    };
    static LoginReply readLoginReply(const std::string& body);

protected:
    void onShutdown() override;

private:
    // Each login call opens a round; a failure is reported once per round, by the round it belongs
    // to, so a login still ending when the next call comes reports nothing in the new one's name.
    uint64_t currentRound();
    void loginRequest(const Identity::SuccessCallback& onSuccess, uint64_t round);
    void loginInRound(uint64_t round);
    void onSocialNetworkLoggedIn(const Tokens& tokens, const Identity::SuccessCallback& onSuccess, uint64_t round);
    void callOnFailure(uint64_t round, int32_t code, const std::string& message);
    // True when a reply was taken.
    bool accountLogin(uint64_t round);

    std::mutex m_failureMutex;
    Identity::FailureCallback m_onFailure;
    uint64_t m_round = 0;
    // The last round that reported a failure.
    uint64_t m_reportedRound = 0;
    Social& m_social;
    std::unique_ptr<Configuration> m_configuration;
    std::unique_ptr<SocialNetworkLoginProvider> m_socialLogin;
    bool m_sentWithoutRefreshToken = false;
};

} // namespace nbx::identity

namespace nbx {

// The class the facade makes.
class Identity::Impl : public identity::IdentityImpl {
public:
    using IdentityImpl::IdentityImpl;
};

} // namespace nbx
