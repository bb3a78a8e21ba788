#pragma once

#include "veltra/payment/fsm/State.h"

#include <string>

namespace statemap {

// Where a machine stands. While a transition's actions run it holds no current state, so an
// event raised from inside an action is refused instead of running against a half-made change.
class FSMContext {
public:
    explicit FSMContext(const State& initial) : m_state(&initial) {}
    virtual ~FSMContext() = default;
    FSMContext(const FSMContext&) = delete;
    FSMContext& operator=(const FSMContext&) = delete;

    // Throws StateUndefinedException while a transition is in progress.
    const State& getState() const;
    bool isInTransition() const { return m_state == nullptr; }
    // The state the last transition left; null before the first.
    const State* getPreviousState() const { return m_previousState; }

    // With the debug flag on, each state entered is traced to the log at DEBUG under the trace tag.
    void setState(const State& state);
    // Records the current state as the previous one and holds none until setState.
    void clearState();

    bool getDebugFlag() const { return m_debugFlag; }
    void setDebugFlag(bool on) { m_debugFlag = on; }
    void setTraceTag(const std::string& tag) { m_traceTag = tag; }

private:
    const State* m_state;
    const State* m_previousState = nullptr;
    bool m_debugFlag = false;
    std::string m_traceTag = "FSM";
};

} // namespace statemap
