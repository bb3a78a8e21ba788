/*
 * Tests GameVersion, which splits a dotted version text into three comparable numbers, and
 * LocalDate, which gives scripts the Unix time.
 */
#include "native/GameVersion.h"
#include "native/LocalDate.h"

#include "lua/LuaState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>

namespace {

TEST(GameVersionTest, PartsAreReadLikeAtoi) {
    // A part ends at the first character that is no digit, and the rest up to the dot is skipped:
    // 1b reads as 1. Missing parts are 0, a fourth is ignored, and too large a number stops at
    // INT32_MAX.
    const struct {
        const char* text;
        int major, minor, patch;
    } cases[] = {
        {"5.1.0", 5, 1, 0},    {"6.6", 6, 6, 0}, {"x.2.3", 0, 2, 3},
        {"7.1b.9.4", 7, 1, 9}, {"", 0, 0, 0},    {"99999999999.1", INT32_MAX, 1, 0},
    };
    for (const auto& c : cases) {
        GameVersion v(c.text);
        EXPECT_EQ(v.getText(), c.text);
        EXPECT_EQ(v.getMajor(), c.major) << c.text;
        EXPECT_EQ(v.getMinor(), c.minor) << c.text;
        EXPECT_EQ(v.getPatch(), c.patch) << c.text;
    }
}

TEST(GameVersionTest, ComparisonIsNumericPartByPart) {
    EXPECT_EQ(GameVersion::compare(GameVersion("6.6"), GameVersion("6.6.0")), 0);
    EXPECT_EQ(GameVersion::compare(GameVersion("5.10.0"), GameVersion("5.9.3")), 1);
    EXPECT_EQ(GameVersion::compare(GameVersion("4.9.9"), GameVersion("5.0.0")), -1);
    // Subtracting these two parts would overflow an int and could turn the sign around.
    EXPECT_GT(GameVersion::compare(GameVersion("2147483647"), GameVersion("-2147483648")), 0);
}

TEST(LocalDateTest, ScriptsReadTheExactUnixTime) {
    lua::LuaState state;
    LocalDate date(&state);
    const std::string script = "t = NativeLocalDate.getUnixTime()";
    // Reading the clock before and after gives bounds that hold even if the second changes in
    // between.
    const double before = double(std::time(nullptr));
    state.doBuffer(script.data(), script.size(), "date", nullptr);
    const double after = double(std::time(nullptr));
    const double t = state.getGlobals()->get<double>("t");
    EXPECT_GE(t, before);
    EXPECT_LE(t, after);
    EXPECT_EQ(t, std::floor(t));
}

} // namespace
