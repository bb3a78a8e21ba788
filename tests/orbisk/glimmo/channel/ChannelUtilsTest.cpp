/*
 * Checks the free functions of the channel from tables of inputs and expected results: reading
 * numbers, comparing calendar days, building and splitting addresses, and cutting or replacing
 * text. They mostly depend on their arguments alone. The exceptions are the day comparison, which
 * follows the process's time zone, and the sharing address, which starts with a global; the tests
 * set both and put them back. The last test repeats the text functions on inputs of about a
 * megabyte.
 */
#include "glimmo/channel/ChannelUtils.h"
#include "glimmo/channel/VideoInfo.h"
#include "ZoneGuard.h"

#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <string>
#include <vector>

namespace glimmotv {
namespace {

using test::localTime;
using test::ZoneGuard;

TEST(ChannelUtilsTest, TimestampsAndNumbersReadAsTheCLibraryReadsThem) {
    EXPECT_EQ(timestampToString(1350747588), "1350747588");
    EXPECT_EQ(stringToLong(timestampToString(1350747588)), 1350747588);
    EXPECT_EQ(timestampToString(-5), "-5");
    // Leading blanks and a sign are accepted, then digits up to the first other character: "12x"
    // gives 12, and "0x10" gives 0 because reading stops at the x. Text without a number gives 0,
    // and values out of range stop at the nearest limit. The literal with the zero byte is split
    // in two because "\02" would be read as a single octal escape.
    const std::vector<std::pair<std::string, long>> cases = {
        {"", 0},
        {"x", 0},
        {"12x", 12},
        {"  \t-12ab", -12},
        {"+7", 7},
        {"0x10", 0},
        {"- 1", 0},
        {std::string("4\0" "2", 3), 4},
        {"99999999999999999999", LONG_MAX},
        {"-99999999999999999999", LONG_MIN},
        {std::string(1 << 20, '7'), LONG_MAX},
    };
    for (const auto& [text, number] : cases) EXPECT_EQ(stringToLong(text), number) << text.substr(0, 24);
    EXPECT_EQ(stringToInt("12x"), 12);
    EXPECT_EQ(stringToInt("x"), 0);
    // Too large for an int, and clamped to its limit instead of keeping only the low bits.
    EXPECT_EQ(stringToInt("99999999999"), INT_MAX);
    EXPECT_EQ(stringToInt("-99999999999"), INT_MIN);
}

TEST(ChannelUtilsTest, TheSameDayIsTheLocalCalendarDay) {
    for (const char* zone : {"Europe/Berlin", "America/New_York", "UTC"}) {
        // Set before the table is built, since localTime() turns each date into a time of the
        // current zone.
        ZoneGuard guard(zone);
        struct Case {
            long a;
            long b;
            bool same;
        };
        // The long days rule out comparing by elapsed seconds. In New York 1 November 2026 lasts
        // 25 hours, so its two times lie 89,998 seconds apart, more than the usual 86,400, and are
        // still the same day. The first case is the reverse: one minute apart, but on two days.
        const std::vector<Case> cases = {
            {localTime(2026, 5, 4, 23, 59, 30), localTime(2026, 5, 5, 0, 0, 30), false},
            {localTime(2026, 5, 4, 0, 0, 1), localTime(2026, 5, 4, 23, 59, 59), true},
            // Days of 23 and 25 hours in the zones that change their clocks.
            {localTime(2026, 3, 29, 0, 0, 1), localTime(2026, 3, 29, 23, 59, 59), true},
            {localTime(2026, 10, 25, 0, 0, 1), localTime(2026, 10, 25, 23, 59, 59), true},
            {localTime(2026, 3, 8, 0, 0, 1), localTime(2026, 3, 8, 23, 59, 59), true},
            {localTime(2026, 11, 1, 0, 0, 1), localTime(2026, 11, 1, 23, 59, 59), true},
            {localTime(2026, 11, 1, 23, 59, 59), localTime(2026, 11, 2, 0, 0, 1), false},
            // One day apart by date, equal day of the month a month later.
            {localTime(2026, 5, 4, 12, 0, 0), localTime(2026, 6, 4, 12, 0, 0), false},
            {localTime(2025, 5, 4, 12, 0, 0), localTime(2026, 5, 4, 12, 0, 0), false},
        };
        for (const Case& c : cases) {
            EXPECT_EQ(isSameDay(c.a, c.b), c.same) << zone << " " << c.a << " " << c.b;
            // Asked both ways round, because the answer must not depend on which time comes first.
            EXPECT_EQ(isSameDay(c.b, c.a), c.same) << zone << " " << c.a << " " << c.b;
        }
    }
    // Times the calendar cannot hold are no day at all.
    EXPECT_FALSE(isSameDay(LONG_MAX, LONG_MAX));
}

TEST(ChannelUtilsTest, VideoAddressesAreBuiltFromTheVideo) {
    // The base address is a global that other code reads too, so it is put back after the check.
    const std::string saved = sharingBaseUrl;
    sharingBaseUrl = "https://share.test/meta/";
    VideoInfo video;
    video.id = "v1";
    EXPECT_EQ(getVideoSharingUrl("g1", video), "https://share.test/meta/glimmotv/video/v1/group/g1");
    sharingBaseUrl = saved;

    // The text is joined with '?' if the address has none yet and with '&' if it has, so an empty
    // address becomes "?a=1".
    for (const auto& [address, expected] : std::vector<std::pair<std::string, std::string>>{
             {"https://cdn.test/v.m3u8", "https://cdn.test/v.m3u8?a=1"},
             {"https://cdn.test/v.m3u8?t=2", "https://cdn.test/v.m3u8?t=2&a=1"},
             {"", "?a=1"},
         }) {
        video.contentUrl = address;
        appendVideoUrlParameters(video, "a=1");
        EXPECT_EQ(video.contentUrl, expected);
    }
}

TEST(ChannelUtilsTest, UrlParametersAreTakenOnlyFromAnAddressWithOneQuery) {
    using Map = std::map<std::string, std::string>;
    struct Case {
        std::string url;
        Map expected;
    };
    const Map before = {{"kept", "1"}};
    // An address with no '?' or with two leaves the map as it was. Otherwise a piece counts if it
    // holds exactly one '=': of "c&d=1=2&=e&f=" the first two are dropped, while an empty name or
    // value is kept. For a repeated name the last value stays, and %20 is not decoded.
    const std::vector<Case> cases = {
        {"https://h/p?a=1&b=2", {{"kept", "1"}, {"a", "1"}, {"b", "2"}}},
        {"https://h/p?a=1&a=3", {{"kept", "1"}, {"a", "3"}}},
        {"https://h/p?c&d=1=2&=e&f=", {{"kept", "1"}, {"", "e"}, {"f", ""}}},
        {"https://h/p?a=%20", {{"kept", "1"}, {"a", "%20"}}},
        {"https://h/p?a=1?b=2", before},
        {"https://h/p", before},
        {"https://h/p?", before},
        {"", before},
    };
    for (const Case& c : cases) {
        Map parameters = before;
        getUrlParameters(c.url, parameters);
        EXPECT_EQ(parameters, c.expected) << c.url;
    }
}

TEST(ChannelUtilsTest, TheStringBetweenEndsAtTheLastEndCharacter) {
    struct Case {
        std::string text;
        std::string prefix;
        char end;
        std::string expected;
    };
    // The search takes the first prefix and the last end character, so "x f(1) f(2)" gives "1)
    // f(2". The result is empty when either is absent or the end lies before the prefix.
    const std::vector<Case> cases = {
        {"openVideo(v1)", "openVideo(", ')', "v1"},
        {"openVideo(\"v1\")", "openVideo(\"", '"', "v1"},
        {"f(a(b)c)d)", "f(", ')', "a(b)c)d"},
        {"f()", "f(", ')', ""},
        {"g(a)", "f(", ')', ""},       // prefix absent
        {") f(a", "f(", ')', ""},      // end character only before the prefix
        {"f(a", "f(", ')', ""},        // no end character
        {"f", "f(", ')', ""},          // shorter than the prefix
        {"ab)", "", ')', "ab"},        // an empty prefix is found at the start
        {"x f(1) f(2)", "f(", ')', "1) f(2"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(getStringBetween(c.text, c.prefix, c.end), c.expected) << c.text << " / " << c.prefix;
}

TEST(ChannelUtilsTest, ReplaceAllNeverSearchesAReplacementAgain) {
    struct Case {
        std::string text;
        std::string search;
        std::string replacement;
        std::string expected;
    };
    // The search goes on behind each inserted text. Replacing "a" by "aa" would otherwise never
    // finish. Matches are taken from the left without overlap, so "aaa" with "aa" to "b" gives
    // "ba", and an empty search text changes nothing.
    const std::vector<Case> cases = {
        {"x%2Fy%2Fz", "%2F", "/", "x/y/z"},
        {"%2F%2F", "%2F", "/", "//"},
        {"aXa", "a", "aa", "aaXaa"},
        {"abc", "", "-", "abc"},
        {"abc", "d", "-", "abc"},
        {"", "a", "b", ""},
        {"aaa", "aa", "b", "ba"},
    };
    // Taken by value, because replaceAll() changes the text in place.
    for (Case c : cases) {
        replaceAll(c.text, c.search, c.replacement);
        EXPECT_EQ(c.text, c.expected);
    }
}

// Texts of a megabyte: every function ends in linear time with its plain answer.
TEST(ChannelUtilsTest, MegabyteTextsAreHandledWhole) {
    std::string slashes;
    // 349,525 times three characters is 1,048,575, one short of 2^20.
    for (int i = 0; i < 349525; ++i) slashes += "%2F";
    replaceAll(slashes, "%2F", "/");
    EXPECT_EQ(slashes, std::string(349525, '/'));

    std::string query = "https://h/p?";
    // The query ends with '&', and the empty piece behind it adds no entry, so the count is
    // exactly 100,000.
    for (int i = 0; i < 100000; ++i) query.append("k").append(std::to_string(i)).append("=v&");
    std::map<std::string, std::string> parameters;
    getUrlParameters(query, parameters);
    EXPECT_EQ(parameters.size(), 100000u);
    EXPECT_EQ(parameters["k99999"], "v");

    const std::string call = "f(" + std::string(1 << 20, 'a') + ")";
    EXPECT_EQ(getStringBetween(call, "f(", ')').size(), size_t(1) << 20);
    // A megabyte of end characters without the prefix: there is nothing to cut out, and the answer
    // is empty.
    EXPECT_EQ(getStringBetween(std::string(1 << 20, ')'), "f(", ')'), "");
}

} // namespace
} // namespace glimmotv
