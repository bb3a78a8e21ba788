#pragma once

#include "veltra/social/BaseSocialService.h"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace nbx {

// A first-in first-out list.
template <class T> class Queue {
public:
    Queue() = default;
    explicit Queue(size_t) {}

    void push(T value) { m_items.push_back(std::move(value)); }
    // The first item, or none when empty.
    const T* top() const { return m_items.empty() ? nullptr : &m_items.front(); }
    T* top() { return m_items.empty() ? nullptr : &m_items.front(); }
    std::optional<T> pop() {
        if (m_items.empty()) return std::nullopt;
        std::optional<T> first(std::move(m_items.front()));
        m_items.pop_front();
        return first;
    }
    size_t size() const { return m_items.size(); }
    void clear() { m_items.clear(); }

private:
    std::deque<T> m_items;
};

// How a service class is made: whether it can exist here, and a new instance.
struct SocialServiceFactory {
    std::function<bool()> isAvailable;
    std::function<std::shared_ptr<BaseSocialService>()> create;
};

// The registry of the configured services, keyed and ordered by service name, and the queue of
// requests sent to several services at once. Main thread.
class SocialServiceManager {
public:
    using MultiCompletion = std::function<void(const std::vector<SocialServiceResponse>& responses)>;

    static SocialServiceManager& sharedInstance();

    // 1 Facebook, 3 Game Center, 4 a class this system lacks; 2 turns the share flag on, any
    // other value off. Services are only ever added.
    void configure(const std::vector<Social::Service>& services);
    // Nothing when the class is unknown or unavailable, or its name is taken.
    void createService(const std::string& className);

    void setShareToOtherEnabled(bool enabled) { m_shareToOtherEnabled = enabled; }
    bool isOtherEnabled() const { return m_shareToOtherEnabled; }

    size_t getNumOfServices() const { return m_services.size(); }
    std::vector<std::string> getServiceNames() const;
    std::shared_ptr<BaseSocialService> socialServiceForName(const std::string& name) const;

    // Every service sees the URL; true when any took it.
    bool onOpenUrl(const SocialUrl& url, Social::AppLinkData* appLinkData, const std::string& sourceApplication);
    void onActivate(bool active);

    // Queues a request to several services; the handler gets every answer once all have come,
    // or a silent service's "no answer" after the answer time.
    void startRequest(const std::shared_ptr<const SocialServiceRequest>& request,
                      const std::vector<std::string>& services, const MultiCompletion& handler);

    // Seconds a multi-service request waits for its services (30).
    static void setAnswerSeconds(float seconds);
    static float answerSeconds();

    // A factory that stands in for the fixed one under className, until set to none.
    static void setTestFactory(const std::string& className, std::optional<SocialServiceFactory> factory);
    // Forgets every service, pending request and the share flag.
    void reset();

private:
    struct RequestMetaData {
        std::shared_ptr<const SocialServiceRequest> request;
        std::vector<std::string> services;
        MultiCompletion handler;
    };

    SocialServiceManager() = default;

    void startTop();
    void answered(unsigned long long generation, const SocialServiceResponse& response);
    void expire(unsigned long long generation);
    void finishIfDone();

    bool m_shareToOtherEnabled = false;
    std::map<std::string, std::shared_ptr<BaseSocialService>> m_services;
    Queue<RequestMetaData> m_pendingRequests{3};
    // The running record: its generation, the services still owed and the answers so far.
    unsigned long long m_generation = 0;
    std::vector<std::string> m_outstanding;
    std::vector<SocialServiceResponse> m_responses;
};

} // namespace nbx
