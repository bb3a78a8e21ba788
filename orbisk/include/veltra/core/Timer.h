#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace nbx {

// A restartable one-shot timer on the main thread, counted in the frame's event time.
class Timer {
public:
    Timer();
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    void setCallback(const std::function<void()>& callback);
    // Cancels a pending shot, then fires after that many seconds (0: at the next event update).
    void start(int seconds);
    void stop();
    bool isPending() const { return m_pending; }

private:
    void onTimer();

    // Queued shots hold it weakly and fire only while the timer lives and has not been restarted or
    // stopped since: no event is made per timer or per shot, so timers cost nothing once gone.
    std::shared_ptr<uint64_t> m_generation;
    std::function<void()> m_callback;
    bool m_pending = false;
};

} // namespace nbx
