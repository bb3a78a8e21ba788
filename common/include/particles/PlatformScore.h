#pragma once

#include "lua/LuaObject.h"

#include <cstdint>
#include <string>

// Rates the device 0 (weakest) to 2 by its model name, or a machine without such a name by its memory
// and processors; published to the scripts as NativePlatformScore.
class PlatformScore : public lua::LuaObject {
public:
    explicit PlatformScore(lua::LuaState* state);
    // Scores of a model text: the family and its whole major number pick the row; -1 when unknown.
    static void scoreModel(const std::string& model, int32_t& performance, int32_t& memory);
    // Scores of a machine: memory by its total megabytes, performance by its processors; a value of
    // -1 (not known) leaves its score as it was.
    static void scoreMachine(int32_t memoryMegabytes, int32_t processors, int32_t& performance,
                             int32_t& memory);

    int getPerformanceScore() const { return performance; }
    int getMemoryScore() const { return memory; }
    void setPerformanceScore(int score);
    void setMemoryScore(int score);

private:
    int32_t performance = -1;
    int32_t memory = -1;
};
