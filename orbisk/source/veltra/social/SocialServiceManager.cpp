/*
 * Owns the registered services and runs requests that go to several of them at once. Such requests
 * wait in a queue and only the top one is active: startTop sends it to its services, answered and
 * expire collect the responses, and finishIfDone hands them to the handler and starts the next. A
 * generation number ties answers and timers to their record, so late ones are ignored. The queue
 * state has no lock and belongs to the main thread, which is why completions are posted there
 * first.
 */
#include "veltra/social/SocialServiceManager.h"

#include "lang/Log.h"
#include "veltra/social/FacebookService.h"
#include "veltra/social/GameCenterService.h"
#include "lang/event/EventProcessor.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace nbx {

namespace {

// Read when a record starts, so a change does not move the limit of a request already running.
std::atomic<float> g_answerSeconds{30.0f};

std::mutex& testFactoryMutex() {
    static std::mutex mutex;
    return mutex;
}

// Access it only with testFactoryMutex held. Both are function-local statics, so they exist by the
// time static initialisers elsewhere might use them.
std::map<std::string, SocialServiceFactory>& testFactories() {
    static std::map<std::string, SocialServiceFactory> factories;
    return factories;
}

// The service classes this system has, by class name; nothing is looked up at run time.
const std::map<std::string, SocialServiceFactory>& fixedFactories() {
    static const std::map<std::string, SocialServiceFactory> factories = {
        {"FacebookService", {&FacebookService::isAvailable, [] { return std::make_shared<FacebookService>(); }}},
        {"GameCenterService", {&GameCenterService::isAvailable, [] { return std::make_shared<GameCenterService>(); }}},
    };
    return factories;
}

// A test factory takes precedence over the fixed one of the same class name. It is returned by
// copy, so the lock is released before the factory's functions run and they may call
// setTestFactory themselves.
std::optional<SocialServiceFactory> factoryFor(const std::string& className) {
    {
        std::lock_guard lock(testFactoryMutex());
        auto it = testFactories().find(className);
        if (it != testFactories().end()) return it->second;
    }
    auto it = fixedFactories().find(className);
    if (it == fixedFactories().end()) return std::nullopt;
    return it->second;
}

// Completions may come from a service's own thread; the queue changes on the main thread only.
void onMainThread(std::function<void()> call) {
    lang::event::EventProcessor::getDefault()->enqueue(0, std::move(call), 0.0f);
}

} // namespace

SocialServiceManager& SocialServiceManager::sharedInstance() {
    static SocialServiceManager instance;
    return instance;
}

// Adds to what is registered already and removes no service. The list is worked through in order,
// so Others followed by a value outside the named cases leaves sharing to others disabled, while
// the reverse order leaves it enabled.
void SocialServiceManager::configure(const std::vector<Social::Service>& services) {
    for (Social::Service service : services) {
        switch (service) {
        case Social::Facebook: createService("FacebookService"); break;
        case Social::Others: setShareToOtherEnabled(true); break;
        case Social::Platform: createService("GameCenterService"); break;
        case Social::Digits: createService("DigitsService"); break;
        default: setShareToOtherEnabled(false); break;
        }
    }
}

// A class without a factory, or one reported unavailable, is skipped silently. A factory with no
// isAvailable function counts as available.
void SocialServiceManager::createService(const std::string& className) {
    const auto factory = factoryFor(className);
    if (!factory || !factory->create || (factory->isAvailable && !factory->isAvailable())) return;
    std::shared_ptr<BaseSocialService> service = factory->create();
    // The first service registered under a name stays; a second one is discarded, so repeated
    // configure calls do not replace services in use.
    if (!service || m_services.count(service->serviceName())) return;
    m_services.emplace(service->serviceName(), std::move(service));
}

std::vector<std::string> SocialServiceManager::getServiceNames() const {
    std::vector<std::string> names;
    for (const auto& entry : m_services) names.push_back(entry.first);
    return names;
}

std::shared_ptr<BaseSocialService> SocialServiceManager::socialServiceForName(const std::string& name) const {
    auto it = m_services.find(name);
    return it == m_services.end() ? nullptr : it->second;
}

bool SocialServiceManager::onOpenUrl(const SocialUrl& url, Social::AppLinkData* appLinkData,
                                     const std::string& sourceApplication) {
    bool handled = false;
    // The service call stands left of the || on purpose: with handled first, short-circuiting
    // would keep later services from seeing the address once one had taken it.
    for (const auto& entry : m_services)
        handled = entry.second->onOpenUrl(url, appLinkData, sourceApplication) || handled;
    return handled;
}

void SocialServiceManager::onActivate(bool active) {
    for (const auto& entry : m_services) entry.second->onActivate(active);
}

void SocialServiceManager::startRequest(const std::shared_ptr<const SocialServiceRequest>& request,
                                        const std::vector<std::string>& services, const MultiCompletion& handler) {
    m_pendingRequests.push({request, services, handler});
    // A size of 1 means that nothing was running. Otherwise the record waits until finishIfDone
    // reaches it.
    if (m_pendingRequests.size() == 1) startTop();
}

void SocialServiceManager::startTop() {
    const RequestMetaData* record = m_pendingRequests.top();
    if (!record) return;
    // Suppose this start takes generation 5. Ending the record makes it 6 and the next start 7, so
    // an answer or timer still carrying 5 no longer matches.
    const unsigned long long generation = ++m_generation;
    m_responses.clear();
    m_outstanding.clear();
    for (const std::string& name : record->services) {
        // Every known name is entered before any service is started; otherwise a quick first
        // answer could find the list empty and end the record early. A name listed twice is
        // entered and asked twice, and both answers are awaited.
        if (socialServiceForName(name)) {
            m_outstanding.push_back(name);
            continue;
        }
        KESTRA_LOG("Social", lang::log::WARNING, "SocialServiceManager - unsupported service: %s", name.c_str());
        SocialServiceResponse response;
        response.serviceName = name;
        response.error = SocialError{name, SocialError::NoService, ""};
        m_responses.push_back(std::move(response));
    }
    // With no known service there is nobody to wait for, so the handler gets its NoService
    // responses at once.
    if (m_outstanding.empty()) {
        finishIfDone();
        return;
    }
    // Copies: a service that answers at once may already have ended the record.
    const auto request = record->request;
    const auto owed = m_outstanding;
    for (const std::string& name : owed) {
        auto service = socialServiceForName(name);
        service->startRequest(request, [this, generation](const SocialServiceResponse& response) {
            onMainThread([this, generation, response] { answered(generation, response); });
        });
    }
    // One timer covers the whole record, not each service. It is not cancelled when the record
    // ends; expire recognises it as stale by its generation.
    lang::event::EventProcessor::getDefault()->enqueue(
        0, [this, generation] { expire(generation); }, answerSeconds());
}

void SocialServiceManager::answered(unsigned long long generation, const SocialServiceResponse& response) {
    if (generation != m_generation) return; // late: the record ended without it
    // Matching uses the name inside the response, so a service must fill in the name it is
    // registered under. Otherwise its answer is ignored here and the record ends by timeout.
    auto it = std::find(m_outstanding.begin(), m_outstanding.end(), response.serviceName);
    if (it == m_outstanding.end()) return;
    KESTRA_LOG("Social", lang::log::INFO, "response serviceName: %s, error: %d", response.serviceName.c_str(),
               response.error ? response.error->code : 0);
    m_outstanding.erase(it);
    m_responses.push_back(response);
    finishIfDone();
}

// Answers already received are kept; only the services still outstanding get a NoAnswer response,
// so the handler sees one response for each name requested.
void SocialServiceManager::expire(unsigned long long generation) {
    if (generation != m_generation || m_outstanding.empty()) return;
    for (const std::string& name : m_outstanding) {
        KESTRA_LOG("Social", lang::log::WARNING, "SocialServiceManager - no answer from service: %s", name.c_str());
        SocialServiceResponse response;
        response.serviceName = name;
        response.error = SocialError{name, SocialError::NoAnswer, "no answer"};
        m_responses.push_back(std::move(response));
    }
    m_outstanding.clear();
    finishIfDone();
}

void SocialServiceManager::finishIfDone() {
    if (!m_outstanding.empty()) return;
    // The record and its responses are taken out before the handler runs, because the handler may
    // call startRequest and thereby refill these members.
    std::optional<RequestMetaData> record = m_pendingRequests.pop();
    const std::vector<SocialServiceResponse> responses = std::move(m_responses);
    m_responses.clear();
    const unsigned long long ended = ++m_generation; // answers still on their way belong to no record now
    if (record && record->handler) record->handler(responses);
    // A handler that queued into the empty queue has started its request already.
    if (m_generation == ended && m_pendingRequests.top()) startTop();
}

void SocialServiceManager::setAnswerSeconds(float seconds) { g_answerSeconds = seconds; }
float SocialServiceManager::answerSeconds() { return g_answerSeconds; }

// An empty factory removes the override and brings the fixed class back. Services already created
// are not affected.
void SocialServiceManager::setTestFactory(const std::string& className, std::optional<SocialServiceFactory> factory) {
    std::lock_guard lock(testFactoryMutex());
    if (factory)
        testFactories()[className] = std::move(*factory);
    else
        testFactories().erase(className);
}

// Waiting requests are dropped without calling their handlers. Raising the generation makes
// answers and timers still under way miss their record. Test factories and the answer time are
// left as they are.
void SocialServiceManager::reset() {
    m_services.clear();
    m_pendingRequests.clear();
    m_outstanding.clear();
    m_responses.clear();
    ++m_generation;
    m_shareToOtherEnabled = false;
}

} // namespace nbx
