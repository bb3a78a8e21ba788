#pragma once

#include "lang/Ptr.h"
#include "lang/event/Event.h"
#include "lang/event/Link.h"

#include <functional>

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
    void listen();
    void onTimer();

    lang::event::Event<void()> m_event;
    lang::Ptr<lang::event::Link> m_link;
    std::function<void()> m_callback;
    bool m_pending = false;
};

} // namespace nbx
