#pragma once

#include <functional>
#include <memory>

namespace pf::libav {

// A one-shot timer on the default event processor's queue 0, so it runs on the main thread in the
// shell's (or a test's) time. Stopping or destroying it keeps a pending call from running.
class DelayedCall {
public:
    DelayedCall() = default;
    ~DelayedCall() { stop(); }
    DelayedCall(const DelayedCall&) = delete;
    DelayedCall& operator=(const DelayedCall&) = delete;

    // Replaces a running call.
    void start(float seconds, std::function<void()> call);
    void stop();
    bool isRunning() const { return m_alive && *m_alive; }

private:
    std::shared_ptr<bool> m_alive;
};

} // namespace pf::libav
