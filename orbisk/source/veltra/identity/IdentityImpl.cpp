/*
 * Logs accounts in against the session endpoint or through a social network, and reports the
 * result to callbacks. The public login starts a numbered round, then either posts loginRequest()
 * as a task or hands over to the social provider, whose answer comes back as a task in
 * onSocialNetworkLoggedIn(). Both loginRequest() and the login() that services call go through
 * loginInRound() to accountLogin(), which sends the form and stores configuration, tokens and
 * profile. Failures pass callOnFailure(), which lets one report through per round. The Identity
 * facade at the end builds the implementation and forwards to it.
 */
#include "veltra/identity/IdentityImpl.h"

#include "lang/Log.h"
#include "util/JSON.h"
#include "veltra/core/Body.h"
#include "veltra/core/CloudRegistry.h"
#include "veltra/core/Exception.h"
#include "veltra/core/HttpClient.h"
#include "veltra/core/Request.h"
#include "veltra/core/ServerLogger.h"
#include "veltra/core/Utils.h"
#include "veltra/identity/VeltraDeviceIdentity.h"
#include "veltra/identity/VeltraLoginRequiredException.h"

namespace nbx::identity {

namespace {

// Where a refresh token the backend refused is kept: never sent again, never logged, but not lost.
const std::string REJECTED_SUFFIX = ".rejected";

// 2 without a public id; 1 with an e-mail address or an external network; else 0.
int accountKind(const User& user) {
    // A missing public id outranks the rest: an account with an e-mail address but no public id
    // still gives 2.
    if (user.getPublicAccountId().empty()) return 2;
    if (!user.getPersonalValue("email").empty() || !user.getExternalNetwork().id.empty()) return 1;
    return 0;
}

// Gives {"access": {form fields}, "refresh": {"token": ...}}. With no refresh token the field is
// still sent, holding a default-constructed JSON value instead of an empty string.
util::JSON loginBody(const Parameters& form, const std::string& refreshToken) {
    util::JSON access(util::JSON::Object);
    for (const auto& [name, value] : form)
        access[name] = value;
    util::JSON refresh(util::JSON::Object);
    refresh["token"] = refreshToken.empty() ? util::JSON() : util::JSON(refreshToken);
    util::JSON body(util::JSON::Object);
    body["access"] = std::move(access);
    body["refresh"] = std::move(refresh);
    return body;
}

} // namespace

// The base must take the device identity first: the configuration is built from
// getLevel1Identity(), which returns what the base owns.
IdentityImpl::IdentityImpl(std::unique_ptr<IdentityLevel1> device, Social& social)
    : IdentityLevel2(std::move(device)), ServiceImplBase(true, true, 3, 1), m_social(social),
      m_configuration(std::make_unique<Configuration>(getLevel1Identity())) {
    m_configuration->loadStored();
}

IdentityImpl::~IdentityImpl() = default;

void IdentityImpl::onShutdown() {
    ServerLogger::getInstance().disable();
}

// The exception type matters: IdentityLevel2::getValidAccessToken() catches exactly this one to
// fall back to the device's token.
void IdentityImpl::onLoginRequired() {
    throw VeltraLoginRequiredException("Missing or invalid refresh token, automatic login not available");
}

// The success callback travels with its own call, but the failure callback is shared state: a
// newer call replaces it for an older login that is still running.
void IdentityImpl::login(int32_t method, const Identity::SuccessCallback& onSuccess,
                         const Identity::FailureCallback& onFailure) {
    uint64_t round = 0;
    {
        std::lock_guard lock(m_failureMutex);
        m_onFailure = onFailure;
        // A new round makes reporting possible again. Once round 3 has reported, anything more
        // from rounds 1 to 3 is dropped, while round 4 may still report once.
        round = ++m_round;
    }
    if (SocialNetworkLoginProvider::serviceForLoginMethod(method) == 0) {
        postTask([this, onSuccess, round] { loginRequest(onSuccess, round); });
        return;
    }
    if (!m_socialLogin) m_socialLogin = std::make_unique<SocialNetworkLoginProvider>(*this, m_social);
    std::weak_ptr<IdentityImpl> weak = weak_from_this();
    m_socialLogin->login(method, [weak, onSuccess, round](bool success, const Tokens& tokens) {
        // The implementation may have gone while the network answered.
        const auto self = weak.lock();
        if (!self) return;
        if (!success) {
            self->callOnFailure(round, 5, "Failed to login");
            return;
        }
        IdentityImpl* impl = self.get();
        impl->postTask(
            [impl, tokens, onSuccess, round] { impl->onSocialNetworkLoggedIn(tokens, onSuccess, round); });
    });
}

uint64_t IdentityImpl::currentRound() {
    std::lock_guard lock(m_failureMutex);
    return m_round;
}

void IdentityImpl::loginRequest(const Identity::SuccessCallback& onSuccess, uint64_t round) {
    // A task that starts after shutdown has begun ends here and calls neither callback.
    if (shuttingDown) return;
    try {
        loginInRound(round);
        postCallback([onSuccess] {
            if (onSuccess) onSuccess();
        });
    } catch (const Exception& e) {
        // A failure of accountLogin() was reported by loginInRound() before it was rethrown, so
        // this second report is dropped. It takes effect for an exception thrown after
        // accountLogin() has returned.
        callOnFailure(round, e.getCode(), e.what());
    }
}

void IdentityImpl::login() {
    // A login a service started is reported too, unless the last login call has reported already.
    loginInRound(currentRound());
}

void IdentityImpl::loginInRound(uint64_t round) {
    bool answered = false;
    try {
        answered = accountLogin(round);
    } catch (const Exception& e) {
        callOnFailure(round, e.getCode(), e.what());
        throw;
    }
    // False means that another login had already done the work, so the uploader is left as it is.
    if (!answered || shuttingDown) return;
    const std::string level = m_configuration->getStoredValue("device.logLevel");
    if (level.empty()) return;
    ServerLogger::getInstance().configure(this, level);
    // A shutdown that began meanwhile may have switched the uploader off before this turned it on. No
    // lock: the uploader's sender holds its own while it waits on this identity.
    if (shuttingDown) ServerLogger::getInstance().disable();
}

// Returns true when the server has opened a new session, false when the identity turned out to be
// logged in already, and throws in all other cases.
bool IdentityImpl::accountLogin(uint64_t round) {
    // Not the identity lock: services reading the bundle meanwhile do not wait for the server.
    LoginTurn turn = takeLoginTurn();
    // Checked once the turn is held: a login that held it before may have just succeeded, and a
    // second request would be needless.
    if (isLoggedIn()) return false;
    // Loads the persisted refresh token into the bundle. The base method is named outright because
    // IdentityLevel2::setTokens() would write the same value back to the registry.
    IdentityBase::setTokens(Tokens(CloudRegistry::getString(REFRESH_TOKEN_KEY), ""));
    const std::string refreshToken = getStoredRefreshToken();
    auto* device = dynamic_cast<VeltraDeviceIdentity*>(getLevel1Identity());
    if (!device) throw Exception("Login failed: no device identity", -1);
    m_sentWithoutRefreshToken = refreshToken.empty();

    const Identity::Params& params = getParams();
    Request request(params.serverUrl + "/session/1/apps/" + params.clientId + "/sessions");
    request.setBody(JsonBody(loginBody(device->makeLoginForm(), refreshToken)));
    const net::HttpResponse response = HttpClient::getInstance().post(request);

    // 400, 403 and 412 report their own code and then throw as well. For a 400 the callback gets
    // 4, while a caller of login() catches an exception with 400; the report loginInRound() makes
    // for that exception is dropped, as the round is used up.
    switch (response.status) {
    case 200: {
        // The reply is read completely before any of it is stored, so a malformed one changes
        // neither configuration nor profile.
        LoginReply reply = readLoginReply(response.body);
        m_configuration->setConfiguration(reply.config);
        setTokens(reply.tokens);
        // The key must stay the one IdentityLevel2::profileKey() builds, since the cached profile
        // is read back from there.
        CloudRegistry::setString("CloudUserProfile_" + getName(), reply.profileText);
        setProfile(std::move(reply.profile));
        return true;
    }
    case 400:
        callOnFailure(round, 4, "Client credentials are not valid");
        break;
    case 401:
        // The registry is emptied before the retry because the nested call loads its token from
        // there. With no token left, a second 401 takes the break below, so there is one retry at
        // most. The nested call takes the login turn while this one still holds it, so a thread
        // must be able to take it twice.
        CloudRegistry::setString(REFRESH_TOKEN_KEY, "");
        clearRefreshToken();
        if (!refreshToken.empty()) {
            CloudRegistry::setString(std::string(REFRESH_TOKEN_KEY) + REJECTED_SUFFIX, refreshToken);
            return accountLogin(round);
        }
        break;
    case 403:
        callOnFailure(round, 2, response.body);
        break;
    case 412:
        callOnFailure(round, 3, response.body);
        break;
    default:
        break;
    }
    throw Exception("Login failed: " + response.body, response.status);
}

// Checks what accountLogin() is about to store and stores nothing itself. JSON errors from any
// step become one exception with code -1.
IdentityImpl::LoginReply IdentityImpl::readLoginReply(const std::string& body) {
    LoginReply reply;
    try {
        const util::JSON json = util::JSON::parse(body);
        reply.tokens = Tokens(json);
        const util::JSON& profile = json.at("profile");
        reply.profile = User::fromJson(profile);
        reply.profileText = profile.toString();
        reply.config = json.at("config");
        reply.config.expectType(util::JSON::Object);
        // Members of another type than a boolean, number or string fail with the configuration's error.
        Configuration::parseProperties(body);
    } catch (const util::JSON::JSONException&) {
        throw Exception("Login failed: Invalid response string", -1);
    }
    return reply;
}

void IdentityImpl::onSocialNetworkLoggedIn(const Tokens& tokens, const Identity::SuccessCallback& onSuccess,
                                           uint64_t round) {
    if (shuttingDown) return;
    // Taken before fetchProfile() replaces the profile; the shared pointer keeps the old user
    // readable.
    const auto before = getProfile();
    const std::string publicId = before->getPublicAccountId();
    const int kindBefore = accountKind(*before);
    try {
        // The new token is passed directly and stored afterwards, so a failed fetch leaves the
        // previous tokens in place.
        fetchProfile(tokens.accessToken);
        setTokens(tokens);
        const auto after = getProfile();
        // Resets the UUID when the same account has gained an e-mail address or a network. An
        // account "p7" going from kind 0 to 1 qualifies; a switch from "p7" to "p9" does not.
        if (after->getPublicAccountId() == publicId && kindBefore == 0 && accountKind(*after) == 1)
            resetAccountUUID();
        postCallback([onSuccess] {
            if (onSuccess) onSuccess();
        });
    } catch (const Exception&) {
        callOnFailure(round, 5, "Failed to login");
    }
}

void IdentityImpl::callOnFailure(uint64_t round, int32_t code, const std::string& message) {
    {
        std::lock_guard lock(m_failureMutex);
        // Rounds only grow, so this drops repeats as well as late reports from older rounds. A
        // round counts as reported even if no callback is set.
        if (round <= m_reportedRound) return;
        m_reportedRound = round;
        if (!m_onFailure) return;
    }
    // The callback stored when it runs: a later login call's, if one came in between.
    postCallback([this, code, message] {
        Identity::FailureCallback callback;
        {
            std::lock_guard lock(m_failureMutex);
            callback = m_onFailure;
        }
        // Called on a copy with the mutex released, so that the callback may itself start a login,
        // which takes the same mutex.
        if (callback) callback(code, message);
    });
}

void IdentityImpl::clearTokens() {
    // The network must be read and logged out first: the base call below replaces the profile with
    // an empty one.
    const Social::Service service = toSocialService(getProfile()->getExternalNetwork().network);
    if (service != 0) m_social.logout(service);
    IdentityLevel2::clearTokens();
}

} // namespace nbx::identity

namespace nbx {

namespace {

std::shared_ptr<IdentityBase> makeImpl(const Identity::Params& params) {
    auto device = std::make_unique<VeltraDeviceIdentity>(params.serverUrl, params.clientId, params.clientVersion,
                                                         params.clientSecret, params.locale,
                                                         params.distributionChannel, params.definition, params.buildId);
    // The last owner hands it to deleteLater, never deleting it on its own thread while jobs run.
    return std::shared_ptr<identity::IdentityImpl>(new Identity::Impl(std::move(device), Social::getInstance()),
                                                   [](identity::IdentityImpl* impl) { impl->deleteLater(); });
}

} // namespace

Identity::Identity(const Params& params) : m_impl(makeImpl(params)) {}

// With an IdentityImpl behind the facade the result arrives later as a posted callback. Otherwise
// the method is ignored and the callback runs before this returns.
void Identity::login(int32_t method, const SuccessCallback& onSuccess, const FailureCallback& onFailure) {
    if (auto* impl = getImpl()) {
        impl->login(method, onSuccess, onFailure);
        return;
    }
    // A facade over another identity logs in on the caller's thread.
    try {
        m_impl->login();
        if (onSuccess) onSuccess();
    } catch (const Exception& e) {
        if (onFailure) onFailure(e.getCode(), e.what());
    }
}

// Null when the facade holds another kind of identity.
identity::IdentityImpl* Identity::getImpl() const {
    return dynamic_cast<identity::IdentityImpl*>(m_impl.get());
}

} // namespace nbx
