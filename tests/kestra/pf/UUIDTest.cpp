/*
 * Generates ten thousand UUIDs and checks their length, dashes, uppercase hex digits, version and
 * variant, and that none repeats.
 */
#include "pf/UUID.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>

namespace {

TEST(UUIDTest, TextFormVersionAndVariant) {
    pf::UUID uuid;
    std::set<std::string> seen;
    for (int i = 0; i < 10000; ++i) {
        const std::string text = uuid.generate();
        ASSERT_EQ(text.size(), 36u) << text;
        for (size_t at = 0; at < text.size(); ++at) {
            if (at == 8 || at == 13 || at == 18 || at == 23)
                ASSERT_EQ(text[at], '-') << text;
            else
                ASSERT_TRUE(std::isxdigit(static_cast<unsigned char>(text[at])) &&
                            !std::islower(static_cast<unsigned char>(text[at])))
                    << text;
        }
        // Position 14 holds the version digit. Position 19 holds the variant, whose top two bits
        // are 10, leaving 8, 9, A or B.
        ASSERT_EQ(text[14], '4') << text;
        ASSERT_NE(std::string("89AB").find(text[19]), std::string::npos) << text;
        seen.insert(text);
    }
    EXPECT_EQ(seen.size(), 10000u);
}

} // namespace
