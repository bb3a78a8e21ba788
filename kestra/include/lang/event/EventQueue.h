#pragma once

#include "lang/Identifier.h"
#include "lang/Mutex.h"
#include "lang/Object.h"

#include <functional>
#include <vector>

namespace lang::event {

// Calls posted from any thread, run by the frame thread in a fixed order.
class EventQueue : public Object {
public:
    explicit EventQueue(const char* name);

    // A negative (or not-a-number) delay runs at the next update, before every delayed call.
    void post(const std::function<void()>& call, float delay);
    // Moves what is due into the list of calls to run, and ages the rest by dt.
    void advance(float dt);
    // Runs the due calls; a call posted meanwhile waits for the next update.
    void run();

    const Identifier& getName() const { return m_name; }

private:
    struct Delayed {
        float delay;
        std::function<void()> call;
    };

    Identifier m_name;
    size_t m_runIndex = 0;
    std::vector<Delayed> m_delayed;
    std::vector<std::function<void()>> m_pending;
    std::vector<std::function<void()>> m_ready;
    Mutex m_mutex;
};

} // namespace lang::event
