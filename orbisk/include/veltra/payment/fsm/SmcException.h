#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace statemap {

class SmcException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An event arrived while the machine was carrying out a transition.
class StateUndefinedException : public SmcException {
public:
    StateUndefinedException();
};

// The current state has no transition for the event; either name may be absent (empty).
class TransitionUndefinedException : public SmcException {
public:
    TransitionUndefinedException(const char* state, const char* transition);

    // Each name is cut at State::MAX_NAME_LENGTH characters.
    const std::string& getState() const { return m_state; }
    const std::string& getTransition() const { return m_transition; }

private:
    std::string m_state;
    std::string m_transition;
};

// A state id outside the machine's states.
class IndexOutOfBoundsException : public SmcException {
public:
    IndexOutOfBoundsException(int64_t index, int32_t minIndex, int32_t maxIndex);

    int64_t getIndex() const { return m_index; }
    int32_t getMinIndex() const { return m_minIndex; }
    int32_t getMaxIndex() const { return m_maxIndex; }

private:
    int64_t m_index;
    int32_t m_minIndex;
    int32_t m_maxIndex;
};

} // namespace statemap
