/*
 * Starts an installed audience-measurement client and keeps it told when the application leaves or
 * returns to the foreground. The adapter objects hold nothing: settings, client and progress sit
 * in one process-wide state. Configure and installClient must come before load, which reads both
 * and queues the start; the queued call sets the client up, makes it the started one and begins
 * observing.
 */
#include "comscore/ComScoreSdk.h"

#include "lang/Log.h"
#include "lang/event/EventProcessor.h"
#include "veltra/apptrack/AppTrackSdkRegistry.h"
#include "veltra/core/Lifecycle.h"

namespace nbx::adapters {

namespace {

constexpr const char* TAG = "AppTrack";

// Main thread only, as every adapter call is.
struct State {
    ComScoreSdk::Settings settings;
    std::shared_ptr<AudienceMeasurementClient> installed;
    // The client that was started; the lifecycle observers speak to it.
    std::shared_ptr<AudienceMeasurementClient> started;
    // Set by the first load even when that load starts nothing, so a refused load is not tried
    // again until installClient clears it.
    bool loaded = false;
};

State& state() {
    static State instance;
    return instance;
}

// The observers stay for the life of the process.
void observeLifecycle() {
    auto* processor = lang::event::EventProcessor::getDefault();
    // A static array, so its listeners are registered on the first call only. They look up the
    // started client at each event, so a client started later is served by the same pair.
    static const lang::Ptr<lang::event::Link> links[] = {
        processor->doListen(
            EVENT_APPLICATION_SUSPENDED,
            [] {
                if (const auto client = state().started) client->leftForeground();
            },
            true),
        processor->doListen(
            EVENT_APPLICATION_RESUMED,
            [] {
                if (const auto client = state().started) client->enteredForeground();
            },
            true),
    };
    (void)links;
}

} // namespace

void ComScoreSdk::registerAdapter() {
    AppTrackSdkRegistry::add(CLASS_NAME, [] { return std::make_unique<ComScoreSdk>(); });
}

void ComScoreSdk::configure(const Settings& settings) {
    state().settings = settings;
}

void ComScoreSdk::installClient(std::shared_ptr<AudienceMeasurementClient> client) {
    State& s = state();
    s.installed = std::move(client);
    // Cleared so the observers stop speaking to the replaced client.
    s.started.reset();
    s.loaded = false;
}

void ComScoreSdk::load(const std::string& customerId, const std::string& publisherId, bool debugMode) {
    State& s = state();
    if (s.loaded) return;
    s.loaded = true;
    if (!s.installed) {
        KESTRA_LOG(TAG, lang::log::WARNING,
                   "ComScore SDK not started: no audience-measurement client on this platform");
        return;
    }
    std::string customer = customerId;
    std::string secret = publisherId;
    // The ids are replaced as a pair: a given customer id is not combined with the fallback
    // secret.
    if (customer.empty() || secret.empty()) {
        customer = s.settings.fallbackCustomerId;
        secret = s.settings.fallbackPublisherSecret;
        if (customer.empty() || secret.empty()) {
            KESTRA_LOG(TAG, lang::log::WARNING,
                       "ComScore SDK not started: its customer id or publisher secret is empty and no "
                       "fallback pair is configured");
            return;
        }
    }
    const auto client = s.installed;
    const std::string name = s.settings.applicationName;
    lang::event::EventProcessor::getDefault()->enqueue(
        0,
        [client, name, debugMode, customer, secret] {
            client->setApplicationName(name);
            client->setDebug(debugMode);
            client->setCustomer(customer, secret);
            client->enteredForeground();
            state().started = client;
            observeLifecycle();
        },
        0.0f);
}

} // namespace nbx::adapters
