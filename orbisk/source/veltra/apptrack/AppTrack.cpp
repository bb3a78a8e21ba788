/*
 * Decides from remote configuration whether a named tracking SDK is loaded. Constructing an
 * AppTrack starts a fetch of the value "<name>Enabled", and the reply is weighed against the
 * adapter's own default before the SDK is loaded or ignored. A failed fetch is only logged, and
 * nothing is loaded. The configuration is shared between the instances alive at the same time.
 */
#include "veltra/apptrack/AppTrack.h"

#include "lang/Log.h"
#include "veltra/apptrack/AppTrackSdk.h"
#include "veltra/core/Configuration.h"
#include "veltra/core/IdentitySessionBase.h"

#include <mutex>
#include <stdexcept>

namespace nbx {

namespace {

constexpr const char* TAG = "AppTrack";

// The configuration all AppTracks alive share, with the identity it was made for.
struct SharedConfiguration {
    explicit SharedConfiguration(std::shared_ptr<IdentitySessionBase> session)
        : identity(std::move(session)), configuration(identity.get()) {}

    // Must stay declared before configuration, which is built from its raw pointer and has to be
    // destroyed first.
    std::shared_ptr<IdentitySessionBase> identity;
    Configuration configuration;
};

// The first caller's identity decides: while that configuration lives, a caller with another
// identity still gets it. Only a weak reference is kept here, so once the last owner is gone the
// next call makes a new one.
std::shared_ptr<SharedConfiguration> sharedConfiguration(const std::shared_ptr<IdentitySessionBase>& identity) {
    static std::mutex mutex;
    static std::weak_ptr<SharedConfiguration> shared;
    std::lock_guard lock(mutex);
    if (auto live = shared.lock()) return live;
    auto made = std::make_shared<SharedConfiguration>(identity);
    shared = made;
    return made;
}

} // namespace

class AppTrack::Impl : public std::enable_shared_from_this<Impl> {
public:
    Impl(std::shared_ptr<IdentitySessionBase> identity, const Params& params, bool debugMode)
        : m_identity(std::move(identity)), m_params(params), m_debugMode(debugMode),
          m_configuration(sharedConfiguration(m_identity)) {}

    void start() {
        // Weak, so that a pending request does not prolong the life of a destroyed AppTrack; its
        // late reply is dropped. This needs an owning shared_ptr to exist already, which is why
        // start() is not called from the Impl constructor.
        const std::weak_ptr<Impl> self = weak_from_this();
        // The request's worker uses the configuration's identity until it ends, so its callbacks,
        // which live as long as the request, keep it alive.
        const std::shared_ptr<IdentitySessionBase> inUse = m_configuration->identity;
        m_configuration->configuration.fetch(
            m_params.name + "Enabled",
            [self, inUse](const std::string&, const std::string& value) {
                if (const auto live = self.lock()) live->decide(value);
            },
            [self, inUse](const std::string& message) {
                if (const auto live = self.lock()) live->failed(message);
            });
    }

private:
    void decide(const std::string& value) {
        const bool byDefault = m_bridge.isEnabledByDefault(m_params.name);
        // Only the exact word against the default changes it. With a default of on, "" or "no"
        // still runs the SDK and "false" stops it; with a default of off, "" or "yes" does not run
        // it and "true" does.
        const bool runs = byDefault ? value != "false" : value == "true";
        if (runs) {
            m_bridge.load(m_params.name, m_params.customerId, m_params.publisherId, m_debugMode);
            return;
        }
        KESTRA_LOG(TAG, lang::log::ERROR, "Ignoring %s SDK as configured by session configuration",
                   m_params.name.c_str());
    }

    void failed(const std::string& message) {
        KESTRA_LOG(TAG, lang::log::ERROR, "Fetching configuration failed for %s. Error Message: %s ",
                   m_params.name.c_str(), message.c_str());
    }

    AppTrackSdk m_bridge;
    std::shared_ptr<IdentitySessionBase> m_identity;
    Params m_params;
    bool m_debugMode;
    std::shared_ptr<SharedConfiguration> m_configuration;
};

AppTrack::AppTrack(std::shared_ptr<IdentitySessionBase> identity, const Params& params, bool debugMode)
    : m_impl(identity ? std::make_shared<Impl>(std::move(identity), params, debugMode) : nullptr) {
    if (!m_impl) throw std::invalid_argument("AppTrack needs an identity");
    m_impl->start();
}

AppTrack::~AppTrack() = default;

} // namespace nbx
