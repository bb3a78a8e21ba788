/*
 * Keeps the current and previous state of a state machine and raises errors when a state is asked
 * for at the wrong time. clearState empties the current state for the length of a transition and
 * setState ends it; getState throws in between. The context stores the address of a state, not a
 * copy, so a state must outlive its use there.
 */
#include "veltra/payment/fsm/FSMContext.h"
#include "veltra/payment/fsm/SmcException.h"
#include "veltra/payment/fsm/State.h"

#include "lang/Log.h"

#include <cstring>

namespace statemap {

namespace {

std::string cutName(const char* name) {
    if (!name) return std::string();
    return std::string(name, strnlen(name, State::MAX_NAME_LENGTH));
}

} // namespace

State::State(const char* name, int32_t id) : m_id(id) {
    const std::string cut = cutName(name);
    // The extra byte copies the terminator, so m_name needs room for MAX_NAME_LENGTH + 1 bytes.
    std::memcpy(m_name, cut.c_str(), cut.size() + 1);
}

StateUndefinedException::StateUndefinedException() : SmcException("transition invoked while in transition") {}

TransitionUndefinedException::TransitionUndefinedException(const char* state, const char* transition)
    : SmcException("no such transition in current state"), m_state(cutName(state)),
      m_transition(cutName(transition)) {}

IndexOutOfBoundsException::IndexOutOfBoundsException(int64_t index, int32_t minIndex, int32_t maxIndex)
    : SmcException("index out of bounds"), m_index(index), m_minIndex(minIndex), m_maxIndex(maxIndex) {}

const State& FSMContext::getState() const {
    if (!m_state) throw StateUndefinedException();
    return *m_state;
}

void FSMContext::setState(const State& state) {
    m_state = &state;
    if (m_debugFlag)
        KESTRA_LOG(m_traceTag, lang::log::DEBUG, "ENTER STATE     : %s", state.getName());
}

void FSMContext::clearState() {
    m_previousState = m_state;
    m_state = nullptr;
}

} // namespace statemap
