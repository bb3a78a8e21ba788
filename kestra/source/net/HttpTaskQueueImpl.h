#pragma once

#include "HttpTaskImpl.h"
#include "curl/Error.h"
#include "curl/Session.h"
#include "curl/Transport.h"
#include "lang/SPSCQueue.h"

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace net {

class HttpTaskQueueImpl final : private curl::Transport::Delegate {
public:
    using Finished = std::pair<std::shared_ptr<HttpTaskImpl>, std::optional<curl::Error>>;

    static constexpr size_t RING_CAPACITY = 2048;

    explicit HttpTaskQueueImpl(size_t ringCapacity = RING_CAPACITY);
    ~HttpTaskQueueImpl();

    // Starts the transfer; the task stays in the running list until it ends.
    void add(const std::shared_ptr<HttpTaskImpl>& task);
    // Drops the sessions that have no running task; the next task of that time-out makes a new one.
    void invalidateIdleSessions();
    // While refusing, new tasks fail at once as cancelled, running ones after a short grace.
    void refuseAll(bool refuse) { m_transport->refuseAll(refuse); }

    lang::SPSCQueue<Finished>& ring() { return m_ring; }

    // For diagnostics: the time-outs, in seconds, that have a session, and the running tasks.
    std::vector<double> sessionTimeouts() const;
    size_t runningCount() const;

private:
    std::shared_ptr<curl::Session> getSession(double seconds);
    std::shared_ptr<HttpTaskImpl> findRunning(const curl::Transfer& transfer);
    std::shared_ptr<HttpTaskImpl> removeRunning(const curl::Transfer& transfer);
    void handOver(Finished&& finished);

    void onResponse(curl::Transfer& transfer) override;
    void onData(curl::Transfer& transfer, const char* data, size_t size) override;
    void onComplete(curl::Transfer& transfer, const curl::Error* error) override;
    bool onIdle() override;

    lang::SPSCQueue<Finished> m_ring;
    mutable std::mutex m_mutex;
    std::map<double, std::shared_ptr<curl::Session>> m_sessions;
    std::map<const curl::Session*, unsigned long> m_taskCounts;
    std::vector<std::shared_ptr<HttpTaskImpl>> m_running;
    // Finished tasks that did not fit into the ring, oldest first; transport thread only.
    std::deque<Finished> m_backlog;
    // Last, so its thread stops before anything it calls into goes away.
    std::unique_ptr<curl::Transport> m_transport;
};

} // namespace net
