/*
 * Logs a user in through a social service and trades the profile for access tokens. login picks
 * the service, signs in if needed and asks for the profile; authenticate then posts the profile's
 * data to external/auth on a separate thread and parses the reply. The caller's callback gets
 * either true with the tokens or false with empty ones.
 */
#include "veltra/identity/SocialNetworkLoginProvider.h"

#include "lang/Thread.h"
#include "util/JSON.h"
#include "veltra/core/Body.h"
#include "veltra/core/Exception.h"
#include "veltra/core/HttpCloudClient.h"
#include "veltra/identity/IdentityLevel2.h"
#include "veltra/identity/IdentityRequest.h"

namespace nbx {

namespace {

// Login method, social service and profile network, row by row.
struct SocialRow {
    int32_t method;
    Social::Service service;
    User::SocialNetwork network;
};
// The lookups search this table by different columns and take the first match, so a value must not
// appear twice in a column. Method 3, for example, leads to Social::Platform and from there to
// User::GAMECENTER.
const SocialRow SOCIAL_ROWS[] = {
    {2, Social::Facebook, User::FACEBOOK},
    {3, Social::Platform, User::GAMECENTER},
    {4, Social::Digits, User::DIGITS},
};

void setUnlessEmpty(util::JSON& object, const char* key, const std::string& value) {
    if (!value.empty()) object[key] = value;
}

// The account's own token when it has one, else the device's: a first login may be a social one.
IdentitySessionBase& exchangeSender(IdentitySessionBase& identity) {
    auto* account = dynamic_cast<IdentityLevel2*>(&identity);
    // Three cases keep the given identity: it is not an IdentityLevel2, it is logged in already,
    // or it has no device identity to fall back on.
    if (!account || account->isLoggedIn() || !account->getLevel1Identity()) return identity;
    IdentityLevel1& device = *account->getLevel1Identity();
    // Called for its effect, as the result is unused. The try block in authenticate covers it, so
    // an Exception here ends as a failed login.
    device.getValidAccessToken();
    return device;
}

} // namespace

// Shared so that pending callbacks and the worker thread can hold it: a login under way goes on
// even if the provider is destroyed. The identity and the Social object are plain references and
// must outlive that.
class SocialNetworkLoginProvider::Impl : public std::enable_shared_from_this<Impl> {
public:
    Impl(IdentitySessionBase& identity, Social& social) : m_identity(identity), m_social(social) {}

    // The callback may come on another thread: the outcome of the token exchange is reported from
    // the worker, earlier failures from wherever Social calls back.
    void login(int32_t method, const Callback& callback) {
        const Social::Service service = serviceForLoginMethod(method);
        m_social.configure({service});
        auto self = shared_from_this();
        if (m_social.isLoggedIn(service)) {
            requestProfile(service, callback);
            return;
        }
        m_social.login(service, [self, service, callback](bool success, const std::string&) {
            if (!success) {
                callback(false, Tokens());
                return;
            }
            self->requestProfile(service, callback);
        });
    }

private:
    void requestProfile(Social::Service service, const Callback& callback) {
        auto self = shared_from_this();
        m_social.getUserProfile(service, [self, callback](const Social::GetUserProfileResponse& response) {
            if (response.result != 1) {
                callback(false, Tokens());
                return;
            }
            // Detached: nothing waits for the exchange; the owner keeps the identity alive meanwhile.
            lang::Thread([self, response, callback] { self->authenticate(response, callback); }, false);
        });
    }

    void authenticate(const Social::GetUserProfileResponse& response, const Callback& callback) {
        Tokens tokens;
        try {
            IdentityRequest request("external/auth");
            request.setBody(JsonBody(makeAuthBody(response)));
            tokens = parseAccessResponse(HttpCloudClient().post(exchangeSender(m_identity), request).body);
        } catch (const Exception&) {
            callback(false, Tokens());
            return;
        }
        // This stands outside the try block, so an Exception thrown by the callback itself is not
        // taken for a failed exchange and reported a second time.
        callback(true, tokens);
    }

    IdentitySessionBase& m_identity;
    Social& m_social;
};

SocialNetworkLoginProvider::SocialNetworkLoginProvider(IdentitySessionBase& identity, Social& social)
    : m_impl(std::make_shared<Impl>(identity, social)) {}

SocialNetworkLoginProvider::~SocialNetworkLoginProvider() = default;

void SocialNetworkLoginProvider::login(int32_t method, const Callback& callback) {
    m_impl->login(method, callback);
}

Social::Service SocialNetworkLoginProvider::serviceForLoginMethod(int32_t method) {
    for (const auto& row : SOCIAL_ROWS)
        if (row.method == method) return row.service;
    return Social::Service(0);
}

Social::Service toSocialService(User::SocialNetwork network) {
    for (const auto& row : SOCIAL_ROWS)
        if (row.network == network) return row.service;
    return Social::Service(0);
}

User::SocialNetwork fromSocialService(int service) {
    for (const auto& row : SOCIAL_ROWS)
        if (row.service == service) return row.network;
    return User::NONE;
}

// Builds the body from the profile, leaving out the basic attributes that are empty. For DIGITS,
// the X-Verify-Credentials-Authorization value replaces the accessToken set at the start, so that
// lookup must stay after it.
util::JSON SocialNetworkLoginProvider::makeAuthBody(const Social::GetUserProfileResponse& response) {
    util::JSON attributes(util::JSON::Object);
    setUnlessEmpty(attributes, "accessToken", response.accessToken);
    setUnlessEmpty(attributes, "userId", response.user.userId);
    setUnlessEmpty(attributes, "clientId", response.appId);
    const User::SocialNetwork network = fromSocialService(response.service);
    if (network == User::DIGITS) {
        const auto& custom = response.user.customParams;
        if (const auto url = custom.find("X-Auth-Service-Provider"); url != custom.end())
            attributes["digitsServiceProviderUrl"] = url->second;
        if (const auto verify = custom.find("X-Verify-Credentials-Authorization"); verify != custom.end())
            attributes["accessToken"] = verify->second;
    }
    util::JSON body(util::JSON::Object);
    body["externalAttributes"] = std::move(attributes);
    body["provider"] = User::socialNetworkName(network);
    return body;
}

} // namespace nbx
