#pragma once

#include "lang/Log.h"

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace game {

// Named states of which exactly one is active; each transition runs the old state's exit and the
// new state's enter and is reported to one listener.
template <class T> class ExclusiveStateMachine {
public:
    enum Event : int32_t { ENTER = 0, EXIT = 1 };

    struct State {
        T id;
        std::function<void()> onEnter;
        std::function<void()> onExit;
    };

    using Listener = std::function<void(const T&, Event)>;

    // Ids must be distinct; initial names one of them.
    ExclusiveStateMachine(std::vector<State> states, const T& initial, Listener listener = {})
        : current(initial), states(std::move(states)), listener(std::move(listener)) {}

    ~ExclusiveStateMachine() {
        if (const State* active = find(current)) leave(*active);
        listener = nullptr;
        while (!states.empty())
            states.pop_back();
    }

    ExclusiveStateMachine(const ExclusiveStateMachine&) = delete;
    ExclusiveStateMachine& operator=(const ExclusiveStateMachine&) = delete;

    // False, calling nothing, for the active state or an unknown one.
    bool setState(const T& target) {
        if (target == current) return false;
        const State* next = find(target);
        if (!next) return false;
        if (const State* old = find(current)) leave(*old);
        current = target;
        if (listener) listener(next->id, ENTER);
        if (next->onEnter) next->onEnter();
        return true;
    }

    const T& getCurrent() const { return current; }

    static const char* getEventName(Event event) {
        switch (event) {
        case ENTER:
            return "ENTER";
        case EXIT:
            return "EXIT";
        }
        KESTRA_LOG(
            "", lang::log::ERROR,
            "ExclusiveStateMachine::getEventName( %d ) - Given value is not enumerated. (Or this function "
            "is not up to date)",
            static_cast<int>(event));
        return "<fail>";
    }

private:
    const State* find(const T& id) const {
        for (const State& state : states)
            if (state.id == id) return &state;
        return nullptr;
    }

    void leave(const State& state) {
        if (state.onExit) state.onExit();
        if (listener) listener(state.id, EXIT);
    }

    T current;
    std::vector<State> states;
    Listener listener;
};

} // namespace game
