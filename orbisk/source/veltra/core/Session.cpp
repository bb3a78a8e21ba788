/*
 * Keeps an access token for a session and renews it over HTTP with a refresh token, or from a
 * token source when there is no refresh token. Session forwards to a SessionImpl, whose queued
 * renewals run on its own worker pool: describe the app and device, sign, post, read the reply,
 * store the token. m_stateMutex guards the token, its expiry and the count of stored results;
 * m_renewalMutex spans a whole queued renewal and is taken first. A failed renewal leaves the
 * token empty.
 */
#include "veltra/core/SessionImpl.h"

#include "lang/Log.h"
#include "lang/Signal.h"
#include "pf/DeviceInfo.h"
#include "pf/InstallationID.h"
#include "util/BaseN.h"
#include "veltra/core/Body.h"
#include "veltra/core/Exception.h"
#include "veltra/core/HmacSha1.h"
#include "veltra/core/HttpClient.h"
#include "veltra/core/NetworkTime.h"
#include "veltra/core/Request.h"
#include "veltra/core/ServerLogger.h"
#include "veltra/core/Utils.h"
#include "veltra/core/Version.h"

#include <cmath>
#include <limits>

namespace nbx {

namespace {

const char* const TAG = "Session";

// Sets the signal when the last copy of a queued job goes, whether it ran, was refused by a stopping
// pool or ended without callbacks because the session shut down: a blocked caller always returns.
struct SetOnRelease {
    std::shared_ptr<lang::Signal> signal;
    ~SetOnRelease() { signal->set(); }
};

std::string sdkVersion() {
    return std::to_string(Version::MAJOR) + "." + std::to_string(Version::MINOR) + "." +
           std::to_string(Version::PATCH) + ".0";
}

} // namespace

// The number of kept workers is 0, so each one exits once the queue is empty. That lets
// deleteLater find the service idle and delete it at once when no renewal is under way.
SessionImpl::SessionImpl(const Identity::Params& params, const std::string& refreshToken,
                         const std::string& encodedId, std::shared_ptr<IdentitySessionBase> logIdentity,
                         Session::TokenSource tokenSource)
    // Two workers, so that a renewal queued beside a running one can wait for it and reuse its token.
    : ServiceImplBase(true, true, 2, 0), m_params(params), m_encodedId(encodedId),
      m_logIdentity(std::move(logIdentity)), m_tokenSource(std::move(tokenSource)), m_refreshToken(refreshToken) {}

AccessToken SessionImpl::getToken() const {
    Lock lock(m_stateMutex);
    return {m_accessToken, m_expiry};
}

Session::ErrorCode SessionImpl::errorCodeOf(int32_t code) {
    switch (code) {
    case 400: return Session::ERROR_BAD_REQUEST;
    case 404: return Session::ERROR_NOT_FOUND;
    case 410: return Session::ERROR_GONE;
    case 401:
    case 403: return Session::ERROR_FORBIDDEN;
    case -1: return Session::ERROR_NETWORK;
    case 460: return Session::ERROR_INVALID_TOKEN;
    default: return Session::ERROR_OTHER;
    }
}

util::JSON SessionImpl::describe() const {
    util::JSON description(util::JSON::Object);
    util::JSON& app = description["app"];
    app["appId"] = m_params.clientId;
    app["version"] = m_params.clientVersion;
    app["distributionChannel"] = m_params.distributionChannel;
    app["buildId"] = m_params.buildId;
    app["quarlSdkVersion"] = sdkVersion();
    app["definition"] = m_params.definition;
    app["installationId"] = pf::getInstallationID();
    pf::DeviceInfo device;
    util::JSON& deviceNode = description["device"];
    deviceNode["deviceType"] = device.getModel();
    deviceNode["os"] = device.getOSName();
    deviceNode["osVersion"] = device.getOSVersion();
    deviceNode["id"] = getDeviceId();
    deviceNode["utcOffset"] = static_cast<int64_t>(getUtcOffset());
    return description;
}

std::string SessionImpl::sign(const std::string& secret, const std::string& env) {
    return hmacSha256Signature(NetworkTime::makeSigningKey(secret), env);
}

SessionImpl::Reply SessionImpl::readReply(const std::string& body, std::string& deviceLogLevel) {
    Reply result;
    util::JSON reply;
    // Set before anything can throw, and filled in before the token is checked, so that renew can
    // configure the log even from a reply it then rejects.
    deviceLogLevel = "OFF";
    try {
        reply = util::JSON::parse(body);
        if (auto found = reply.findString("deviceLogLevel")) deviceLogLevel = *found;
    } catch (const util::JSON::ParseError&) {
    }
    const util::JSON& token = reply.at("accessToken");
    token.expectType(util::JSON::String);
    const util::JSON& expiresIn = reply.at("accessTokenExpiresIn");
    expiresIn.expectType(util::JSON::Number);
    const double seconds = expiresIn.getDouble();
    // Checked as a double before the narrowing below: 3000000000 is refused here rather than
    // wrapped to a negative lifetime.
    if (!std::isfinite(seconds) || seconds < std::numeric_limits<int32_t>::min() ||
        seconds > std::numeric_limits<int32_t>::max())
        throw util::JSON::BadType(lang::Format("accessTokenExpiresIn out of range: {0}", expiresIn.toString()));
    result.accessToken = token.getString();
    result.expiresInSeconds = static_cast<int32_t>(expiresIn.getInt());
    return result;
}

AccessToken SessionImpl::storeToken(const Reply& reply) {
    Lock lock(m_stateMutex);
    m_accessToken = reply.accessToken;
    // Widened before the multiplication, since milliseconds outgrow 32 bits after about 24 days:
    // 2592000 seconds become 2592000000.
    m_expiry = AccessToken::now() + static_cast<int64_t>(reply.expiresInSeconds) * 1000;
    // Lets a queued renewal tell a result stored while it waited from one that was there before.
    ++m_resultsStored;
    return {m_accessToken, m_expiry};
}

void SessionImpl::configureLog(const std::string& level) {
    if (m_logIdentity) ServerLogger::getInstance().configure(m_logIdentity.get(), level);
}

void SessionImpl::fail() {
    Lock lock(m_stateMutex);
    m_accessToken.clear();
    m_expiry = 0;
    ++m_resultsStored;
}

std::optional<SessionImpl::Outcome> SessionImpl::renew() {
    // Jobs still queued at shutdown are run, not dropped, while deleteLater waits for the pool;
    // here they end with neither request nor callback.
    if (shuttingDown) return std::nullopt;
    Outcome outcome;
    try {
        // The signature covers this Base64 text, not the JSON behind it, so the same string must
        // be both signed and sent.
        const std::string env = util::Base64Standard::encode(describe().toString());
        util::JSON body(util::JSON::Object);
        body["env"] = env;
        body["signature"] = sign(m_params.clientSecret, env);
        {
            Lock lock(m_stateMutex);
            body["refreshToken"] = m_refreshToken;
        }
        Request request(m_params.serverUrl + "/session/1/apps/" + m_params.clientId + "/sessions/refresh");
        request.setBody(JsonBody(body));
        const net::HttpResponse response = HttpClient::getInstance().post(request);
        if (response.status != 200) throw Exception(response.body, response.status);
        std::string level;
        Reply reply;
        try {
            reply = readReply(response.body, level);
        } catch (...) {
            configureLog(level);
            throw;
        }
        configureLog(level);
        outcome.token = storeToken(reply);
    } catch (const Exception& e) {
        outcome.error = errorCodeOf(e.getCode());
        KESTRA_LOG(TAG, lang::log::WARNING, "Session renewal failed (%d): %s", e.getCode(), e.what());
        fail();
    } catch (const std::exception& e) {
        outcome.error = Session::ERROR_OTHER;
        KESTRA_LOG(TAG, lang::log::WARNING, "Session renewal failed: %s", e.what());
        fail();
    }
    return outcome;
}

void SessionImpl::deliver(const std::optional<Outcome>& outcome, const SuccessCallback& onSuccess,
                          const ErrorCallback& onError) {
    if (!outcome) return;
    if (outcome->token)
        onSuccess(*outcome->token);
    else
        onError(outcome->error);
}

void SessionImpl::refreshAccessToken(const SuccessCallback& onSuccess, const ErrorCallback& onError) {
    deliver(renew(), onSuccess, onError);
}

uint64_t SessionImpl::resultsStored() const {
    Lock lock(m_stateMutex);
    return m_resultsStored;
}

void SessionImpl::updateAccessTokenInternal(const SuccessCallback& onSuccess, const ErrorCallback& onError) {
    // Only a result stored after this point may serve this renewal: the caller may be renewing because
    // the token it holds, stored earlier, was refused.
    const uint64_t storedBefore = resultsStored();
    postTask([this, onSuccess, onError, storedBefore] {
        std::optional<Outcome> outcome;
        {
            std::unique_lock renewal(m_renewalMutex, std::try_to_lock);
            if (!renewal.owns_lock()) {
                // Another renewal is talking to the backend: its token serves while it is fresh.
                KESTRA_LOG(TAG, lang::log::DEBUG, "Waiting for the renewal in progress");
                renewal.lock();
                const AccessToken token = getToken();
                // Say both renewals were requested at count 5. The first stores its token and
                // makes it 6; this one, having waited, sees 6 and takes that token. One requested
                // after that store starts from 6 and needs a newer result.
                if (resultsStored() != storedBefore && !token.isExpired()) outcome = Outcome{token};
            }
            if (!outcome) {
                {
                    Lock lock(m_stateMutex);
                    // Emptied before the request so that nobody picks up the old token meanwhile:
                    // getAccessToken finds it empty and asks for a renewal of its own.
                    m_accessToken.clear();
                    m_expiry = AccessToken::now();
                }
                outcome = renew();
            }
        }
        // Outside the renewal lock, so that a callback may ask for, or wait for, the next renewal.
        deliver(outcome, onSuccess, onError);
    });
}

void SessionImpl::updateAccessToken() {
    // storeToken, fail and resultsStored lock m_stateMutex again below on this thread, so it has
    // to be a mutex that its holder can lock twice.
    Lock lock(m_stateMutex);
    if (!m_refreshToken.empty()) {
        auto done = std::make_shared<lang::Signal>();
        std::shared_ptr<SetOnRelease> release(new SetOnRelease{done});
        updateAccessTokenInternal([release](const AccessToken&) { release->signal->set(); },
                                  [release](Session::ErrorCode) { release->signal->set(); });
        // With this reference gone only the job's callbacks hold the SetOnRelease. Kept through
        // the wait, it would block this caller for good if the job were dropped without running
        // its callbacks.
        release.reset();
        // The job locks m_stateMutex on a worker to read the refresh token and store the result,
        // so waiting with it held would never end.
        lock.unlock();
        done->wait();
        return;
    }
    // The source returns text in the backend's reply format. Its log level is read but not
    // applied, and a failure here falls through to fail().
    if (m_tokenSource) {
        try {
            std::string level;
            storeToken(readReply(m_tokenSource(), level));
            return;
        } catch (const std::exception& e) {
            KESTRA_LOG(TAG, lang::log::WARNING, "Session token source failed: %s", e.what());
        }
    }
    fail();
}

Session::Session(const Identity::Params& params, const std::string& refreshToken, const std::string& encodedId,
                 std::shared_ptr<IdentitySessionBase> logIdentity, TokenSource tokenSource)
    : m_impl(new SessionImpl(params, refreshToken, encodedId, std::move(logIdentity), std::move(tokenSource))) {}

// The impl is not deleted here but deletes itself, straight away when idle, otherwise on a cleanup
// thread after its jobs have ended.
Session::~Session() {
    m_impl->deleteLater();
}

void Session::updateAccessToken() {
    m_impl->updateAccessToken();
}

AccessToken Session::getSessionToken() const {
    return m_impl->getToken();
}

std::string Session::getEncodedId() const {
    return util::Base64Standard::encode(m_impl->getEncodedIdText());
}

std::vector<std::string> Session::getHeaders() const {
    return {"X-Access-Token: " + m_impl->getToken().token, "Veltra-Sgs: "};
}

// Blocks for a renewal when the token is missing or stale. If the backend refuses it, the result
// is an empty string, not an exception.
std::string Session::getAccessToken() const {
    AccessToken token = m_impl->getToken();
    if (token.token.empty() || token.isExpired()) {
        m_impl->updateAccessToken();
        token = m_impl->getToken();
    }
    return token.token;
}

// The order is a contract: ServiceRequest takes entry 0 as the base URL and entry 1 as the app in
// the path.
std::vector<std::string> Session::getAppParameters() const {
    const Identity::Params& p = m_impl->getParams();
    return {p.serverUrl, p.clientId,     p.clientVersion, p.clientSecret,
            p.locale,    p.distributionChannel, p.definition,    p.buildId};
}

} // namespace nbx
