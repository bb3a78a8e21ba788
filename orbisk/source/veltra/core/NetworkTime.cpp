/*
 * Fetches a signed time from the server and carries it forward with a local clock. sync posts
 * runSync as a task, which sends the request, checks the signature, stores the server time
 * together with a clock reading and posts the matching callback. getTime adds the local time
 * elapsed since then and returns 0 until a synchronisation has succeeded.
 */
#include "veltra/core/NetworkTime.h"

#include "lang/Time.h"
#include "util/JSON.h"
#include "veltra/core/Exception.h"
#include "veltra/core/HmacSha1.h"
#include "veltra/core/HttpCloudClient.h"
#include "veltra/core/IdentitySessionBase.h"
#include "veltra/core/ServiceImplBase.h"
#include "veltra/core/ServiceRequest.h"

#include <limits>
#include <mutex>

namespace nbx {

namespace {

const size_t SIGNING_KEY_LENGTH = 32;
// Seconds whose milliseconds still fit the stored time.
const int64_t MAX_SECONDS = std::numeric_limits<int64_t>::max() / 1000;

// Every byte is looked at, so the time taken tells nothing of where the texts differ.
bool sameText(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    // Collects the differing bits of every byte pair; a single mismatch leaves it non-zero.
    unsigned char difference = 0;
    for (size_t i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

} // namespace

class NetworkTime::Impl : public ServiceImplBase {
public:
    Impl(std::shared_ptr<IdentitySessionBase> identity, Clock clock)
        : ServiceImplBase(true, true, 3, 0), m_identity(std::move(identity)), m_clock(std::move(clock)) {
        // Parameters are read by position, and a list that is too short gives an empty string
        // instead of a read past its end.
        const auto parameters = m_identity->getAppParameters();
        m_signingKey = makeSigningKey(parameters.size() > 3 ? parameters[3] : std::string());
    }

    void sync(const std::function<void(uint64_t)>& onSuccess,
              const std::function<void(int, const std::string&)>& onError) {
        postTask([this, onSuccess, onError] { runSync(onSuccess, onError); });
    }

    uint64_t getTime() {
        std::lock_guard lock(m_timeMutex);
        if (m_serverTime == 0) return 0;
        // With a server time of 1000000 ms stored at clock 5000, a clock of 7500 gives 1002500 ms,
        // returned as 1002 seconds.
        const int64_t now = m_serverTime + m_clock() - m_localTime;
        // Without the clamp, a negative value would turn into a huge unsigned one.
        return now < 0 ? 0 : static_cast<uint64_t>(now / 1000);
    }

private:
    void runSync(const std::function<void(uint64_t)>& onSuccess,
                 const std::function<void(int, const std::string&)>& onError) {
        // A task that starts during shutdown ends here and calls neither callback.
        if (shuttingDown) return;
        int code = 0;
        std::string message;
        try {
            const auto parameters = m_identity->getAppParameters();
            const std::string appId = parameters.size() > 1 ? parameters[1] : std::string();
            const ServiceRequest request("session", "1", "apps/" + appId + "/time");
            const std::string body = HttpCloudClient().get(*m_identity, request).body;
            const uint64_t seconds = verifyReply(body, m_signingKey);
            {
                std::lock_guard lock(m_timeMutex);
                m_serverTime = static_cast<int64_t>(seconds) * 1000;
                // Read after the reply has arrived, so the computed time lags the server by the
                // reply's travel time.
                m_localTime = m_clock();
            }
            // Posted after the time lock is released, with the function copied into the job.
            if (onSuccess) postCallback([onSuccess, seconds] { onSuccess(seconds); });
            return;
        } catch (const Exception& e) {
            code = e.getCode();
            message = e.what();
        } catch (const std::exception& e) {
            // Errors other than Exception carry no code of their own and are reported as 500.
            code = 500;
            message = e.what();
        }
        if (onError) postCallback([onError, code, message] { onError(code, message); });
    }

    std::shared_ptr<IdentitySessionBase> m_identity;
    Clock m_clock;
    std::string m_signingKey;
    // Both times change together, so no reader combines two synchronisations.
    std::mutex m_timeMutex;
    int64_t m_serverTime = 0;
    int64_t m_localTime = 0;
};

// A monotonic clock keeps getTime steady when the device's wall clock is changed.
NetworkTime::NetworkTime(std::shared_ptr<IdentitySessionBase> identity)
    : NetworkTime(std::move(identity), lang::monotonicTimeMillis) {}

NetworkTime::NetworkTime(std::shared_ptr<IdentitySessionBase> identity, Clock clock)
    : m_impl(new Impl(std::move(identity), std::move(clock))) {}

NetworkTime::~NetworkTime() {
    // Posted tasks hold a bare pointer to the Impl, so its deletion is left to deleteLater instead
    // of happening here.
    m_impl->deleteLater();
}

void NetworkTime::sync(const std::function<void(uint64_t)>& onSuccess,
                       const std::function<void(int, const std::string&)>& onError) {
    m_impl->sync(onSuccess, onError);
}

uint64_t NetworkTime::getTime() {
    return m_impl->getTime();
}

// The signature covers the decimal text of the seconds, so 1700000000 is signed as "1700000000".
// Wrong types and out-of-range times throw before the signature is compared.
uint64_t NetworkTime::verifyReply(const std::string& body, const std::string& signingKey) {
    const util::JSON reply = util::JSON::parse(body);
    const util::JSON& time = reply.at("time");
    time.expectType(util::JSON::Number);
    const util::JSON& signature = reply.at("signature");
    signature.expectType(util::JSON::String);
    // MAX_SECONDS is 9223372036854775, so the multiplication by 1000 in runSync cannot overflow.
    // The test on the double catches numbers too large for int64_t.
    const int64_t seconds = time.getInt();
    // A time before the epoch or beyond the millisecond range cannot be stored.
    if (seconds < 0 || seconds > MAX_SECONDS || time.getDouble() >= 9.2e18)
        throw util::JSON::BadType(lang::Format("Time out of range in time reply: {0}", time.toString()));
    if (!sameText(hmacSha256Signature(signingKey, std::to_string(seconds)), signature.getString()))
        throw Exception("Signature didn't match", 400);
    return static_cast<uint64_t>(seconds);
}

std::string NetworkTime::makeSigningKey(const std::string& secret) {
    std::string key = secret;
    // A 30-character secret gets "==" appended; one of 32 or more stays as it is.
    if (key.size() < SIGNING_KEY_LENGTH) key.append(SIGNING_KEY_LENGTH - key.size(), '=');
    return key;
}

} // namespace nbx
