#pragma once

#include "lang/Mutex.h"

#include <functional>
#include <string>

namespace audio::openal {

// The process's audio session: its category, whether it is active, and the interruptions that the
// application shell (or a test) reports. On this platform the calls always succeed and are recorded.
class AudioSession {
public:
    enum Category { CATEGORY_NONE, CATEGORY_AMBIENT };
    enum InterruptionType { INTERRUPTION_ENDED = 0, INTERRUPTION_BEGAN = 1 };

    static AudioSession& shared();

    // Each returns false and sets error when the platform refuses.
    bool setCategory(Category category, std::string& error);
    bool setActive(bool active, std::string& error);

    Category getCategory();
    bool isActive();
    // How often the session was made active or inactive.
    int getActivationCount();
    // setActive, logging a refusal at ERROR.
    void activate(bool active);

    // The handlers run on the thread that reports the interruption.
    void setInterruptionHandlers(std::function<void()> begin, std::function<void()> end);
    // Begin runs the begin handler; end makes the session active again and runs the end handler.
    void interrupted(InterruptionType type);
    void beginInterruption() { interrupted(INTERRUPTION_BEGAN); }
    void endInterruption() { interrupted(INTERRUPTION_ENDED); }

private:
    AudioSession() = default;

    lang::Mutex m_lock;
    Category m_category = CATEGORY_NONE;
    bool m_active = false;
    int m_activations = 0;
    std::function<void()> m_begin;
    std::function<void()> m_end;
};

} // namespace audio::openal
