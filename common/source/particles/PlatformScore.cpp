/*
 * Rates the device for performance and memory on a scale from 0 to 2 and hands both scores to Lua
 * as the global NativePlatformScore. The constructor tries the model name against a table first
 * and turns to the memory size and processor count only when neither score is set. A score that is
 * still -1 after that becomes 2, the highest rating. The setters replace a score afterwards and
 * log a warning each time.
 */
#include "particles/PlatformScore.h"

#include "lang/Log.h"
#include "lua/LuaState.h"
#include "pf/DeviceInfo.h"

#include <cctype>

namespace {

struct Row {
    int major; // -1: any other
    int32_t performance, memory;
};
struct Family {
    const char* name;
    std::initializer_list<Row> rows;
};

// Rows are tried in order and the first match wins, so the -1 row has to stay last in its family.
const Family FAMILIES[] = {
    {"iPad", {{1, 0, 1}, {2, 1, 2}, {-1, 2, 2}}},
    {"iPhone", {{1, 0, 0}, {2, 0, 1}, {3, 0, 1}, {4, 1, 1}, {5, 2, 2}, {-1, 2, 2}}},
    {"iPod", {{-1, 2, 2}}},
};

} // namespace

// A negative memory size or a processor count below 1 leaves that score as it was. For example,
// 3000 MB and 4 processors give memory 1 and performance 2.
void PlatformScore::scoreMachine(int32_t memoryMegabytes, int32_t processors, int32_t& performance,
                                 int32_t& memory) {
    if (memoryMegabytes >= 0) memory = memoryMegabytes < 1024 ? 0 : memoryMegabytes < 4096 ? 1 : 2;
    if (processors >= 1) performance = processors < 2 ? 0 : processors < 4 ? 1 : 2;
}

// The family name may stand anywhere in the model; without one, both scores stay untouched.
void PlatformScore::scoreModel(const std::string& model, int32_t& performance, int32_t& memory) {
    for (const Family& family : FAMILIES) {
        const size_t at = model.find(family.name);
        if (at == std::string::npos) continue;
        // The whole number, so that a two-digit major number is not taken for its first digit.
        int major = -1;
        // "iPhone12,1" gives 1, then 12, and stops at the comma. No digits leaves -1, which
        // matches just the catch-all row, and the limit of 1000 keeps the number from overflowing.
        for (size_t i = at + std::char_traits<char>::length(family.name);
             i < model.size() && std::isdigit(static_cast<unsigned char>(model[i])) && major < 1000; ++i)
            major = (major < 0 ? 0 : major * 10) + (model[i] - '0');
        for (const Row& row : family.rows)
            if (row.major == -1 || row.major == major) {
                performance = row.performance, memory = row.memory;
                return;
            }
        return;
    }
}

PlatformScore::PlatformScore(lua::LuaState* state) : lua::LuaObject(state) {
    pf::DeviceInfo info;
    const std::string model = info.getModel();
    info.getScreenDpi();
    info.getScreenWidthMillimetres();
    info.getScreenHeightMillimetres();
    scoreModel(model, performance, memory);
    // A desktop machine has no phone model name; its own figures rate it.
    if (performance == -1 && memory == -1)
        scoreMachine(info.getTotalMemoryMegabytes(), info.getProcessorCount(), performance, memory);
    // Checked separately from performance, because scoreMachine can set one score and leave the
    // other.
    if (memory == -1) {
        KESTRA_LOG("PLATFORM_SCORE", lang::log::WARNING,
                   "Memory score value was not set -- using default values");
        memory = 2;
    }
    if (performance == -1) {
        KESTRA_LOG("PLATFORM_SCORE", lang::log::WARNING,
                   "Performance score value was not set -- using default values");
        performance = 2;
    }
    setMethod("getPerformanceScore", this, &PlatformScore::getPerformanceScore);
    setMethod("getMemoryScore", this, &PlatformScore::getMemoryScore);
    state->getGlobals()->set("NativePlatformScore", *this);
}

void PlatformScore::setPerformanceScore(int score) {
    KESTRA_LOG("PlatformScore", lang::log::WARNING, "Overriding performance score! with %d", score);
    performance = score;
}

void PlatformScore::setMemoryScore(int score) {
    KESTRA_LOG("PlatformScore", lang::log::WARNING, "Overriding memory score! with %d", score);
    memory = score;
}
