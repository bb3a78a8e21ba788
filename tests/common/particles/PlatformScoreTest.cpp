/*
 * Checks how device model names and machine figures turn into a performance score and a memory
 * score, where -1 means unknown and 0 to 2 rate the device. The first two tests feed tables to the
 * static scoring functions, which report through two output arguments. The last test builds a
 * score object on a live Lua state, compares it with the static rating of the same machine, then
 * overrides both values and reads them back from a script.
 */
#include "particles/PlatformScore.h"

#include "lua/LuaState.h"
#include "particles/GameFake.h"
#include "pf/DeviceInfo.h"

#include <gtest/gtest.h>

namespace {

TEST(PlatformScoreTest, ModelsPickTheirRowByFamilyAndWholeMajorNumber) {
    struct Case {
        const char* model;
        int32_t performance, memory;
    };
    const Case cases[] = {
        {"iPad2,5", 1, 2},
        {"iPad1,1", 0, 1},
        {"iPad3,4", 2, 2},
        {"iPhone3,1", 0, 1},
        {"iPhone4,1", 1, 1},
        {"iPhone6,2", 2, 2},
        {"iPod5,1", 2, 2},
        {"iPhone1,2", 0, 0},
        {"iPhone2,1", 0, 1},
        {"iPhone5,3", 2, 2},
        {"iPhone", 2, 2},
        // Two-digit major numbers are the newest devices, not the first rows.
        {"iPad11,3", 2, 2},
        {"iPhone10,3", 2, 2},
        {"iPhone12345678901234,1", 2, 2},
        {"x86_64", -1, -1},
        {"", -1, -1},
        {"ipad1,1", -1, -1},
    };
    for (const Case& c : cases) {
        // Both outputs start at -1, so a row that expects -1 holds whether the function writes -1
        // or leaves them alone.
        int32_t performance = -1, memory = -1;
        PlatformScore::scoreModel(c.model, performance, memory);
        EXPECT_EQ(performance, c.performance) << c.model;
        EXPECT_EQ(memory, c.memory) << c.model;
    }
}

TEST(PlatformScoreTest, MachinesAreRatedByMemoryAndProcessors) {
    struct Case {
        int32_t megabytes, processors;
        int32_t performance, memory;
    };
    // Each figure is rated on its own. Memory steps up at 1024 and 4096 megabytes, so 1023 gives 0
    // and 4095 still gives 1. Processors step up at 2 and 4, so 3 gives 1. Zero processors count
    // as unknown, but zero megabytes rate 0.
    const Case cases[] = {
        {512, 1, 0, 0},     {1023, 2, 1, 0},   {1024, 3, 1, 1},  {4095, 4, 2, 1},
        {4096, 64, 2, 2},   {-1, 8, 2, -1},    {16384, -1, -1, 2}, {-1, -1, -1, -1},
        {0, 0, -1, 0},
    };
    for (const Case& c : cases) {
        int32_t performance = -1, memory = -1;
        PlatformScore::scoreMachine(c.megabytes, c.processors, performance, memory);
        EXPECT_EQ(performance, c.performance) << c.megabytes << " MB, " << c.processors;
        EXPECT_EQ(memory, c.memory) << c.megabytes << " MB, " << c.processors;
    }
}

TEST(PlatformScoreTest, ThisMachineIsRatedWithoutWarningsAndOverridesLog) {
    particle::test::LogCapture log;
    lua::LuaState state;
    PlatformScore score(&state);
    pf::DeviceInfo info;
    int32_t performance = -1, memory = -1;
    PlatformScore::scoreMachine(info.getTotalMemoryMegabytes(), info.getProcessorCount(), performance, memory);
    // Without these checks two unknown ratings of -1 would compare as equal below.
    ASSERT_NE(performance, -1);
    ASSERT_NE(memory, -1);
    EXPECT_EQ(score.getPerformanceScore(), performance);
    EXPECT_EQ(score.getMemoryScore(), memory);
    for (const auto& record : log.records)
        EXPECT_NE(record.first, "PLATFORM_SCORE") << record.second;

    score.setPerformanceScore(0);
    score.setMemoryScore(1);
    EXPECT_EQ(
        log.records.at(log.records.size() - 2),
        std::make_pair(std::string("PlatformScore"), std::string("Overriding performance score! with 0")));
    EXPECT_EQ(log.records.back(),
              std::make_pair(std::string("PlatformScore"), std::string("Overriding memory score! with 1")));
    const std::string script = "result = NativePlatformScore.getPerformanceScore() * 10 + "
                               "NativePlatformScore.getMemoryScore()";
    state.doBuffer(script.data(), script.size(), "score", nullptr);
    // Performance 0 times 10 plus memory 1 is 1; swapped values would give 10.
    EXPECT_EQ(state.getGlobals()->get<int>("result"), 1);
}

} // namespace
