#pragma once

#include <cstdint>

namespace statemap {

// One state of a machine: its name and its id. States hold no per-machine data, so one instance
// serves every machine.
class State {
public:
    static constexpr int MAX_NAME_LENGTH = 100;

    // A name longer than MAX_NAME_LENGTH is cut.
    State(const char* name, int32_t id);
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    const char* getName() const { return m_name; }
    int32_t getId() const { return m_id; }

private:
    char m_name[MAX_NAME_LENGTH + 1];
    int32_t m_id;
};

} // namespace statemap
