#include "HttpTaskQueueImpl.h"

#include "curl/Transfer.h"

#include <algorithm>

namespace net {

HttpTaskQueueImpl::HttpTaskQueueImpl(size_t ringCapacity)
    : m_ring(ringCapacity),
      m_transport(std::make_unique<curl::Transport>(static_cast<curl::Transport::Delegate&>(*this))) {}

// The transport goes first and drops its transfers without a callback; the running tasks and
// whatever the ring still holds are released with the other members. A blocking caller still
// waiting would wait for ever (a worker at the process's exit): it hears that its request was
// cancelled.
HttpTaskQueueImpl::~HttpTaskQueueImpl() {
    m_transport.reset();
    std::vector<std::shared_ptr<HttpTaskImpl>> running;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        running.swap(m_running);
    }
    const curl::Error cancelled{curl::CANCELLED, "Request cancelled"};
    for (const auto& task : running) {
        task->dataTask = nullptr;
        if (task->deliverOnTransport) task->deliver(&cancelled);
    }
}

void HttpTaskQueueImpl::add(const std::shared_ptr<HttpTaskImpl>& task) {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::shared_ptr<curl::Session> session = getSession(task->request.timeoutSeconds);
    task->dataTask = m_transport->start(task->request, session);
    ++m_taskCounts[session.get()];
    m_running.push_back(task);
}

std::shared_ptr<curl::Session> HttpTaskQueueImpl::getSession(double seconds) {
    auto it = m_sessions.find(seconds);
    if (it != m_sessions.end()) return it->second;
    auto session = std::make_shared<curl::Session>(seconds);
    m_sessions.emplace(seconds, session);
    return session;
}

void HttpTaskQueueImpl::invalidateIdleSessions() {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_sessions.begin(); it != m_sessions.end();) {
        auto count = m_taskCounts.find(it->second.get());
        if (count != m_taskCounts.end() && count->second > 0) {
            ++it;
            continue;
        }
        if (count != m_taskCounts.end()) m_taskCounts.erase(count);
        it = m_sessions.erase(it);
    }
}

std::vector<double> HttpTaskQueueImpl::sessionTimeouts() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<double> timeouts;
    for (const auto& entry : m_sessions)
        timeouts.push_back(entry.first);
    return timeouts;
}

size_t HttpTaskQueueImpl::runningCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_running.size();
}

std::shared_ptr<HttpTaskImpl> HttpTaskQueueImpl::findRunning(const curl::Transfer& transfer) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& task : m_running)
        if (task->dataTask == &transfer) return task;
    return nullptr;
}

std::shared_ptr<HttpTaskImpl> HttpTaskQueueImpl::removeRunning(const curl::Transfer& transfer) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = std::find_if(m_running.begin(), m_running.end(),
                           [&](const auto& task) { return task->dataTask == &transfer; });
    if (it == m_running.end()) return nullptr;
    std::shared_ptr<HttpTaskImpl> task = std::move(*it);
    m_running.erase(it);
    return task;
}

void HttpTaskQueueImpl::onResponse(curl::Transfer& transfer) {
    if (auto task = findRunning(transfer)) task->onResponse(transfer);
}

void HttpTaskQueueImpl::onData(curl::Transfer& transfer, const char* data, size_t size) {
    if (auto task = findRunning(transfer)) task->onData(data, size);
}

void HttpTaskQueueImpl::onComplete(curl::Transfer& transfer, const curl::Error* error) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto count = m_taskCounts.find(&transfer.session());
        if (count != m_taskCounts.end() && count->second > 0) --count->second;
    }
    std::shared_ptr<HttpTaskImpl> task = removeRunning(transfer);
    if (!task) return;
    // The transfer is about to go; nothing may reach it through the task any more.
    task->dataTask = nullptr;
    if (task->deliverOnTransport) {
        task->deliver(error);
        return;
    }
    handOver({std::move(task), error ? std::optional<curl::Error>(*error) : std::nullopt});
}

// The transport thread never waits for the consumer: what does not fit into the ring waits here,
// in order, and moves on as the consumer drains.
void HttpTaskQueueImpl::handOver(Finished&& finished) {
    if (m_ring.isClosed()) return;
    if (m_backlog.empty() && m_ring.tryPush(finished)) return;
    m_backlog.push_back(std::move(finished));
}

bool HttpTaskQueueImpl::onIdle() {
    if (m_ring.isClosed()) m_backlog.clear();
    while (!m_backlog.empty() && m_ring.tryPush(m_backlog.front()))
        m_backlog.pop_front();
    return !m_backlog.empty();
}

} // namespace net
