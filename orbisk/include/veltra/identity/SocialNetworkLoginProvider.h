#pragma once

#include "veltra/core/Tokens.h"
#include "veltra/identity/User.h"
#include "veltra/social/Social.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace util {
class JSON;
}

namespace nbx {

class IdentitySessionBase;

// Logs an account in through a social network: the network logs its user in and hands over its
// profile and token, which "external/auth" exchanges for the library's own tokens.
class SocialNetworkLoginProvider {
public:
    // Runs once per login, on the exchange thread or on the thread the social network answers on.
    using Callback = std::function<void(bool success, const Tokens& tokens)>;

    // Neither is owned; both must outlive the provider and any exchange it started.
    SocialNetworkLoginProvider(IdentitySessionBase& identity, Social& social);
    ~SocialNetworkLoginProvider();

    // Returns at once; on failure the tokens are empty.
    void login(int32_t method, const Callback& callback);

    // The social service of a login method; 0 when the method is not a social one.
    static Social::Service serviceForLoginMethod(int32_t method);
    // The "external/auth" body of a profile answer.
    static util::JSON makeAuthBody(const Social::GetUserProfileResponse& response);

    class Impl;

private:
    std::shared_ptr<Impl> m_impl;
};

// The social service of a profile's network, and back (Others gives NONE).
Social::Service toSocialService(User::SocialNetwork network);
User::SocialNetwork fromSocialService(int service);

} // namespace nbx
