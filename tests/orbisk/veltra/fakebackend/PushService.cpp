/*
 * Answers device registration and withdrawal on a fake backend, with a gate at which a test can
 * hold requests. Both handlers pass through enter(), do their work and call leave(), which keeps
 * the count of requests inside. The gate's flag, its passes, the counters and the device list
 * share m_mutex, and m_changed wakes the waiting handlers when the gate changes.
 */
#include "orbisk/veltra/fakebackend/PushService.h"

#include <algorithm>
#include <chrono>

namespace nbx::test {

PushService::PushService(FakeBackend& backend) : m_backend(backend) {
    backend.endpoint("POST", REGISTER, FakeBackend::Access::Token,
                     [this](const Seen& seen) { return registerDevice(seen); });
    backend.endpoint("POST", UNREGISTER, FakeBackend::Access::Token,
                     [this](const Seen& seen) { return unregisterDevice(seen); });
}

// Requests still held must not wait on a service that is gone.
PushService::~PushService() {
    // The gate opens before the stop, which waits for requests being answered; a held one would
    // otherwise delay it until its 10 s ran out.
    letGo();
    m_backend.stop();
}

std::vector<PushService::Device> PushService::devices() const {
    std::lock_guard lock(m_mutex);
    return m_devices;
}

void PushService::hold() {
    std::lock_guard lock(m_mutex);
    m_holding = true;
}

void PushService::letGo() {
    {
        std::lock_guard lock(m_mutex);
        m_holding = false;
    }
    m_changed.notify_all();
}

void PushService::letOneGo() {
    {
        std::lock_guard lock(m_mutex);
        ++m_passes;
    }
    // Every waiter wakes, but the first to get the mutex back uses up the pass and the others wait
    // on.
    m_changed.notify_all();
}

int PushService::arrivals() const {
    std::lock_guard lock(m_mutex);
    return m_arrivals;
}

int PushService::mostAtOnce() const {
    std::lock_guard lock(m_mutex);
    return m_mostAtOnce;
}

void PushService::enter() {
    std::unique_lock lock(m_mutex);
    ++m_arrivals;
    // Counted before the wait, so held requests show: two held together make this 2.
    m_mostAtOnce = std::max(m_mostAtOnce, ++m_inside);
    // After 10 s a request goes on as if let through. A pass given before anything arrives is kept
    // for a later request.
    m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return !m_holding || m_passes > 0; });
    if (m_holding && m_passes > 0) --m_passes;
}

void PushService::leave() {
    std::lock_guard lock(m_mutex);
    --m_inside;
}

static bool isDecimal(const std::string& text) {
    // A lone "-" is refused: start is 1 and so is the size. "-3600" passes, "+3600" does not.
    const size_t start = !text.empty() && text[0] == '-' ? 1 : 0;
    return text.size() > start && std::all_of(text.begin() + static_cast<std::ptrdiff_t>(start), text.end(),
                                               [](char c) { return c >= '0' && c <= '9'; });
}

Reply PushService::registerDevice(const Seen& seen) {
    enter();
    const auto form = seen.form();
    const bool named = form.size() == 3 && form[0].first == "messageToken" && form[1].first == "utcOffset" &&
                       form[2].first == "serviceIds";
    // Looked up again: the token may have been revoked since the access check.
    const auto token = m_backend.findToken(seen.header("X-Access-Token"));
    Reply reply{400, "{\"error\":\"bad registration form\"}"};
    if (!token) {
        reply = {401, "{\"error\":\"unauthorized\"}"};
    } else if (named && !form[0].second.empty() && isDecimal(form[1].second)) {
        std::lock_guard lock(m_mutex);
        std::erase_if(m_devices, [&](const Device& d) { return d.subject == token->subject; });
        m_devices.push_back({token->subject, form[0].second, form[1].second, form[2].second});
        reply = {200, "{}"};
    }
    leave();
    return reply;
}

Reply PushService::unregisterDevice(const Seen& seen) {
    enter();
    const auto token = m_backend.findToken(seen.header("X-Access-Token"));
    {
        std::lock_guard lock(m_mutex);
        // Without a live token nothing is withdrawn, and the reply is still 200.
        if (token) std::erase_if(m_devices, [&](const Device& d) { return d.subject == token->subject; });
    }
    leave();
    return {200, "{}"};
}

} // namespace nbx::test
