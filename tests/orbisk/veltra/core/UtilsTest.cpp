/*
 * Checks the core helpers against exact values: URL encoding, number and flag texts, Variant and
 * its JSON form, Exception codes, zone offsets, avatar addresses and device facts. Expected
 * results are literals or are worked out without the helper under test. The Graph API host is
 * state that lasts beyond a call, so the test that sets it also sets it back.
 */
#include "veltra/core/Utils.h"
#include "CoreTestSupport.h"
#include "veltra/core/Exception.h"
#include "veltra/core/Variant.h"
#include "veltra/core/Version.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>

namespace nbx::test {
namespace {

TEST(UrlEncodeTest, EdgeBytes) {
    EXPECT_EQ(urlEncode("\n"), "%0A");
    EXPECT_EQ(urlEncode("a ~"), "a%20~");
    EXPECT_EQ(urlEncode("\xE9"), "%E9");
    // The length is given because the literal holds a zero byte, at which the string would
    // otherwise end.
    EXPECT_EQ(urlEncode(std::string("\0+/", 3)), "%00%2B%2F");
    EXPECT_EQ(urlEncode(""), "");
}

TEST(UrlEncodeTest, EveryByteValue) {
    const std::string unreserved = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_.~";
    // Of the 256 values the 66 unreserved characters pass unchanged, and the other 190 become a
    // percent sign and two digits.
    for (int b = 0; b < 256; ++b) {
        const std::string byte(1, static_cast<char>(b));
        const std::string encoded = urlEncode(byte);
        if (unreserved.find(static_cast<char>(b)) != std::string::npos) {
            EXPECT_EQ(encoded, byte) << b;
            continue;
        }
        ASSERT_EQ(encoded.size(), 3u) << b;
        EXPECT_EQ(encoded[0], '%');
        EXPECT_EQ(std::stoi(encoded.substr(1), nullptr, 16), b);
        // std::stoi() accepts digits of either case, so upper case is checked apart: 0xAF has to
        // be "%AF".
        EXPECT_EQ(encoded.substr(1).find_first_of("abcdef"), std::string::npos) << encoded;
    }
}

TEST(UrlEncodeTest, AppendUrlParameter) {
    std::string query;
    EXPECT_EQ(&appendUrlParameter(query, {"a", "1"}), &query);
    // The "&" comes only before the second parameter. Key and value are both encoded, or the "=&"
    // used as a key would read as separators.
    appendUrlParameter(query, {"=&", " "});
    EXPECT_EQ(query, "a=1&%3D%26=%20");
}

TEST(ToStringTest, NumbersAndBooleans) {
    EXPECT_EQ(toString(uint64_t{0}), "0");
    EXPECT_EQ(toString(std::numeric_limits<uint64_t>::max()), "18446744073709551615");
    EXPECT_EQ(toString(true), "true");
    EXPECT_EQ(toString(false), "false");
}

TEST(VariantTest, AccessorsOfTheRightTypeAndTheWrongOne) {
    // 2^53 + 1 is the first integer a double cannot hold; stored through a double it would come
    // back as 2^53.
    const Variant text("t"), flag(true), integer(int64_t{1} << 53 | 1), real(2.5);
    EXPECT_EQ(text.getString(), "t");
    EXPECT_TRUE(flag.getBool());
    EXPECT_EQ(integer.getInteger(), (int64_t{1} << 53) + 1);
    EXPECT_EQ(real.getDouble(), 2.5);
    const auto expectInvalid = [](auto&& read) {
        try {
            read();
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), "Invalid type for Variant");
            EXPECT_EQ(e.getCode(), -1);
        }
    };
    expectInvalid([&] { text.getBool(); });
    expectInvalid([&] { flag.getInteger(); });
    // Integer and double are not converted into each other, although both are numbers.
    expectInvalid([&] { integer.getDouble(); });
    expectInvalid([&] { real.getString(); });
}

TEST(VariantTest, ToJsonKeepsTypesAndIntegerValues) {
    const util::JSON json = variantsToJson({{"s", Variant("x")},
                                            {"b", Variant(false)},
                                            {"i", Variant(int64_t{9007199254740993})},
                                            {"d", Variant(0.25)}});
    EXPECT_EQ(json.at("s").getString(), "x");
    EXPECT_FALSE(json.at("b").getBool());
    EXPECT_EQ(json.at("i").getInt(), 9007199254740993);
    EXPECT_EQ(json.at("d").getDouble(), 0.25);
    // The keys come out sorted, not in the order given above.
    EXPECT_EQ(json.toString(false), R"({"b":false,"d":0.25,"i":9007199254740993,"s":"x"})");
}

TEST(ExceptionTest, CodeDefaultsToMinusOne) {
    EXPECT_EQ(Exception("m").getCode(), -1);
    const Exception e("body", 404);
    EXPECT_EQ(e.getCode(), 404);
    EXPECT_STREQ(e.what(), "body");
}

TEST(UtcOffsetTest, StandardOffsetOfTheZone) {
    // Offsets are seconds east of UTC, so 5.5 hours are 19800. POSIX zone strings count the other
    // way: the 5 in "EST5EDT" lies west and gives -18000.
    const struct {
        const char* zone;
        int32_t offset;
        const char* text;
    } cases[] = {
        {"UTC", 0, "0"},
        {"Asia/Kolkata", 19800, "19800"},
        // Both sides of the year: whichever season now is, the standard offset.
        {"Europe/Berlin", 3600, "3600"},
        {"America/New_York", -18000, "-18000"},
        // Fixed rules with daylight saving always on: "CET-1CEST,0/0,J365/25" keeps summer time all year.
        {"CET-1CEST,0/0,J365/25", 3600, "3600"},
        {"EST5EDT,0/0,J365/25", -18000, "-18000"},
    };
    for (const auto& c : cases) {
        TimeZone zone(c.zone);
        EXPECT_EQ(getUtcOffset(), c.offset) << c.zone;
        EXPECT_EQ(getUtcOffsetString(), c.text) << c.zone;
    }
}

TEST(AvatarTest, FacebookPictureUnderTheConfiguredHost) {
    // Without a host the result is the bare path, so this check has to run before the host is set.
    EXPECT_EQ(getAvatarUrl(SOCIAL_NETWORK_FACEBOOK, "42"), "v2.7/42/picture?type=normal");
    setGraphApiHost("https://graph.example/");
    EXPECT_EQ(getAvatarUrl(SOCIAL_NETWORK_FACEBOOK, "42"),
              "https://graph.example/v2.7/42/picture?type=normal");
    for (int32_t other : {0, 2, 3, 4, -1})
        EXPECT_EQ(getAvatarUrl(other, "42"), "") << other;
    // The host outlives this test and would show up in later calls.
    setGraphApiHost("");
}

TEST(PlatformTest, VersionPlatformAndDevice) {
    EXPECT_EQ(Version::getText(), "3.3.0");
    EXPECT_EQ(getDefaultPlatformName(), "Linux");
    const std::string id = getDeviceId();
    EXPECT_EQ(id.size(), 40u);
    EXPECT_EQ(id.find_first_not_of("0123456789ABCDEF"), std::string::npos) << id;
    // A second call has to repeat the id, not make a fresh one.
    EXPECT_EQ(getDeviceId(), id);
}

} // namespace
} // namespace nbx::test
