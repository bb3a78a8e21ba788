/*
 * Runs a function once after a delay through the default event queue; a new start or stop clears
 * the flag that the earlier queued call checks.
 */
#include "pf/libav/DelayedCall.h"

#include "lang/event/EventProcessor.h"

namespace pf::libav {

void DelayedCall::start(float seconds, std::function<void()> call) {
    stop();
    auto alive = std::make_shared<bool>(true);
    m_alive = alive;
    lang::event::EventProcessor::getDefault()->enqueue(
        0,
        [alive, call = std::move(call)] {
            if (!*alive) return;
            *alive = false;
            call();
        },
        seconds);
}

void DelayedCall::stop() {
    if (m_alive) *m_alive = false;
    m_alive.reset();
}

} // namespace pf::libav
