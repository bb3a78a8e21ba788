/*
 * Checks the token bundle: its constructors, its expiry rule and the reading of the two kinds of
 * server reply. Expiry times are absolute seconds made from the reply's lifetime and the current
 * time, so tests that depend on the time put a TestWallClock in place first and move it by hand. A
 * session login reply goes through a Tokens constructor, which lets JSON errors through. An access
 * reply goes through parseAccessResponse(), which turns them into an Exception with a fixed
 * message.
 */
#include "TestWallClock.h"
#include "util/JSON.h"
#include "veltra/core/Exception.h"
#include "veltra/core/Tokens.h"

#include <gtest/gtest.h>

#include <string>

namespace nbx::test {
namespace {

// A fixed moment in seconds, passed to the clock and used in the expected expiry times.
constexpr int64_t T = 1700000000;

TEST(TokensTest, Constructors) {
    const Tokens empty;
    EXPECT_EQ(empty.accessToken, "");
    EXPECT_EQ(empty.refreshToken, "");
    EXPECT_EQ(empty.segments, "");
    EXPECT_EQ(empty.expiryTime, 0u);

    const Tokens full("access", "refresh", 1700000000u, "seg1,seg2");
    EXPECT_EQ(full.accessToken, "access");
    EXPECT_EQ(full.refreshToken, "refresh");
    EXPECT_EQ(full.expiryTime, 1700000000u);
    EXPECT_EQ(full.segments, "seg1,seg2");

    // The constructor with two strings takes the refresh token and the segments, not an access
    // token. With no access token the bundle counts as expired, so it has to be renewed before
    // use.
    const Tokens relogin("refresh", "seg");
    EXPECT_EQ(relogin.accessToken, "");
    EXPECT_EQ(relogin.refreshToken, "refresh");
    EXPECT_EQ(relogin.segments, "seg");
    EXPECT_EQ(relogin.expiryTime, 0u);
}

TEST(TokensTest, ExpiryTest) {
    // Replaces the wall clock for this scope; its destructor puts the normal one back.
    TestWallClock clock(T);
    EXPECT_TRUE(Tokens("", "refresh", 0, "").isExpired()) << "an empty access token is always expired";
    // The missing token decides, even with an expiry far ahead.
    EXPECT_TRUE(Tokens("", "refresh", T + 100000, "").isExpired());
    EXPECT_FALSE(Tokens("a", "r", 0, "").isExpired()) << "expiry 0 never expires";

    const Tokens bundle("a", "r", T, "");
    // The bundle counts as expired 600 seconds early: with 601 seconds left it is still good, with
    // 600 it is not.
    clock.set(T - 601);
    EXPECT_FALSE(bundle.isExpired());
    clock.set(T - 600);
    EXPECT_TRUE(bundle.isExpired());
    clock.set(T + 5);
    EXPECT_TRUE(bundle.isExpired());
    // An expiry inside the first ten minutes of the epoch is compared signed, not wrapped.
    clock.set(0);
    // 300 - 600 is -300, and 0 is past that, so the token is expired. In unsigned arithmetic the
    // difference would wrap to a huge value and the token would look good.
    EXPECT_TRUE(Tokens("a", "r", 300, "").isExpired());
}

TEST(TokensTest, ClearAndFieldOperations) {
    Tokens bundle("a", "r", T, "1, 2");
    bundle.setSegments("9");
    EXPECT_EQ(bundle.getSegments(), "9");
    // Clearing the access token leaves the refresh token in place, since that is what a renewal
    // needs.
    bundle.clearAccessToken();
    EXPECT_EQ(bundle.getAccessToken(), "");
    EXPECT_EQ(bundle.getRefreshToken(), "r");
    bundle.clearRefreshToken();
    EXPECT_EQ(bundle.getRefreshToken(), "");
    bundle = Tokens("a", "r", T, "s");
    bundle.clear();
    // The joined text is empty only if all three parts are.
    EXPECT_EQ(bundle.accessToken + bundle.refreshToken + bundle.segments, "");
    EXPECT_EQ(bundle.expiryTime, 0u);
}

// Both arguments are pasted in as raw JSON, so a caller can pass numbers, arrays or a wrong type.
util::JSON sessionReply(const std::string& segments, const std::string& expiresIn) {
    return util::JSON::parse(R"({"segments": )" + segments +
                             R"(, "userAuth": {"accessToken": "A", "refreshToken": "R", "expiresIn": )" +
                             expiresIn + "}}");
}

TEST(TokensTest, SessionLoginReply) {
    TestWallClock clock(T);
    const Tokens bundle(sessionReply("[3, 17]", "3600"));
    // Segments arrive as numbers and are kept as one text, joined with a comma and a space.
    EXPECT_EQ(bundle.segments, "3, 17");
    EXPECT_EQ(bundle.accessToken, "A");
    EXPECT_EQ(bundle.refreshToken, "R");
    EXPECT_EQ(bundle.expiryTime, uint64_t(T + 3600));
    EXPECT_EQ(Tokens(sessionReply("[]", "3600")).segments, "");
    // 9007199254740993 is 2^53 + 1, which a double cannot hold, so the digits survive only if the
    // number is kept as an integer.
    EXPECT_EQ(Tokens(sessionReply("[-1, 9007199254740993]", "1")).segments, "-1, 9007199254740993");
    // No expiry known, as for the access reply.
    EXPECT_EQ(Tokens(sessionReply("[]", "0")).expiryTime, 0u);
    // A lifetime of zero or less is stored as 0, which isExpired() takes as "does not expire".
    EXPECT_EQ(Tokens(sessionReply("[]", "-5")).expiryTime, 0u);
}

TEST(TokensTest, SessionLoginReplyErrorsReachTheCallerAsJsonErrors) {
    TestWallClock clock(T);
    // Covers a missing or wrongly typed segments member, wrong element types, a userAuth that is
    // no object, a token of the wrong type or missing, a lifetime given as a string, and a reply
    // that is an array.
    const char* const bad[] = {
        R"({"userAuth": {"accessToken": "A", "refreshToken": "R", "expiresIn": 1}})",
        R"({"segments": {}, "userAuth": {"accessToken": "A", "refreshToken": "R", "expiresIn": 1}})",
        R"({"segments": ["3"], "userAuth": {"accessToken": "A", "refreshToken": "R", "expiresIn": 1}})",
        R"({"segments": [null], "userAuth": {"accessToken": "A", "refreshToken": "R", "expiresIn": 1}})",
        R"({"segments": [], "userAuth": []})",
        R"({"segments": [], "userAuth": {"accessToken": 1, "refreshToken": "R", "expiresIn": 1}})",
        R"({"segments": [], "userAuth": {"accessToken": "A", "expiresIn": 1}})",
        R"({"segments": [], "userAuth": {"accessToken": "A", "refreshToken": "R", "expiresIn": "1"}})",
        R"([])",
    };
    for (const char* text : bad)
        EXPECT_THROW(Tokens{util::JSON::parse(text)}, util::JSON::JSONException) << text;
}

TEST(TokensTest, AccessReply) {
    TestWallClock clock(T);
    struct Case {
        const char* text;
        uint64_t expiry;
        const char* segments;
    };
    // The fraction in 10.9 is cut, giving T + 10. 4294967301 is 2^32 + 5, so 5 remains. 2147483648
    // read as a signed 32-bit value is negative and gives 0, as does 1e300. The optional text
    // "segment" is taken over as it stands, and unknown members are ignored.
    const Case cases[] = {
        {R"({"accessToken": "A", "refreshToken": "R", "expiresIn": 3600})", T + 3600, ""},
        {R"({"accessToken": "A", "refreshToken": "R", "expiresIn": 0})", 0, ""},
        {R"({"accessToken": "A", "refreshToken": "R", "expiresIn": -5})", 0, ""},
        {R"({"accessToken": "A", "refreshToken": "R", "expiresIn": 10.9, "segment": "a, b"})", T + 10, "a, b"},
        // A count beyond 32 bits keeps its low 32 bits, as the backend's signed field holds it.
        {R"({"accessToken": "A", "refreshToken": "R", "expiresIn": 4294967301})", T + 5, ""},
        {R"({"accessToken": "A", "refreshToken": "R", "expiresIn": 2147483648})", 0, ""},
        {R"({"accessToken": "A", "refreshToken": "R", "expiresIn": 1e300})", 0, ""},
        {R"({"accessToken": "A", "refreshToken": "R", "expiresIn": 1, "extra": [1]})", T + 1, ""},
    };
    for (const auto& c : cases) {
        const Tokens bundle = parseAccessResponse(c.text);
        EXPECT_EQ(bundle.accessToken, "A") << c.text;
        EXPECT_EQ(bundle.refreshToken, "R") << c.text;
        EXPECT_EQ(bundle.expiryTime, c.expiry) << c.text;
        EXPECT_EQ(bundle.segments, c.segments) << c.text;
    }
}

TEST(TokensTest, BadAccessRepliesGiveTheReadersErrors) {
    TestWallClock clock(T);
    // Wrong syntax, a missing member and a wrong type share this message, so a caller cannot tell
    // them apart by the text.
    const std::string parseError = "JSON parse error when parsing access response";
    // Used for well-formed replies in which either token is an empty string; the refresh token
    // gives the same message as the access token.
    const std::string empty = "Server responded with empty access token";
    const std::pair<const char*, const std::string*> cases[] = {
        {"", &parseError},
        {"not json", &parseError},
        {R"({"accessToken": "A", "refreshToken": "R", "expiresIn": 1)", &parseError},
        {"[]", &parseError},
        {"null", &parseError},
        {R"({"accessToken": "A", "refreshToken": "R", "expiresIn": "7"})", &parseError},
        {R"({"accessToken": "A", "refreshToken": "R"})", &parseError},
        {R"({"accessToken": "A", "refreshToken": "R", "expiresIn": null})", &parseError},
        {R"({"accessToken": "A", "refreshToken": "R", "expiresIn": true})", &parseError},
        {R"({"accessToken": 5, "refreshToken": "R", "expiresIn": 1})", &parseError},
        {R"({"accessToken": "A", "refreshToken": ["R"], "expiresIn": 1})", &parseError},
        {R"({"accessToken": "A", "refreshToken": {}, "expiresIn": 1})", &parseError},
        {R"({"refreshToken": "R", "expiresIn": 1})", &parseError},
        {R"({"accessToken": "A", "refreshToken": "R", "expiresIn": 1, "segment": 5})", &parseError},
        {R"({"accessToken": "A", "refreshToken": "R", "expiresIn": 1, "segment": null})", &parseError},
        {R"({"accessToken": "A", "refreshToken": "", "expiresIn": 1})", &empty},
        {R"({"accessToken": "", "refreshToken": "R", "expiresIn": 1})", &empty},
    };
    for (const auto& [text, message] : cases) {
        try {
            parseAccessResponse(text);
            // Reached when nothing was thrown. Another exception type would pass the handler below
            // and fail the test as well.
            ADD_FAILURE() << "no error for " << text;
        } catch (const Exception& e) {
            EXPECT_EQ(e.what(), *message) << text;
            // Both kinds of error carry the code -1, so the message alone tells which it was.
            EXPECT_EQ(e.getCode(), -1) << text;
        }
    }
}

TEST(TokensTest, ShortLifetimeIsRenewedAtHalfTime) {
    TestWallClock clock(T);
    // With the usual margin of 600 seconds a 300-second token would be expired on arrival, and
    // each use would ask for a new one. Half the lifetime is used here instead: 150 seconds.
    const Tokens brief = parseAccessResponse(R"({"accessToken": "A", "refreshToken": "R", "expiresIn": 300})");
    EXPECT_FALSE(brief.isExpired()) << "a lifetime inside the margin is not expired from the start";
    clock.set(T + 149);
    EXPECT_FALSE(brief.isExpired());
    clock.set(T + 150);
    EXPECT_TRUE(brief.isExpired());
    // The clock goes back before parsing, because the expiry is counted from the time at which the
    // reply is read.
    clock.set(T);
    const Tokens hour = parseAccessResponse(R"({"accessToken": "A", "refreshToken": "R", "expiresIn": 3600})");
    clock.set(T + 2999);
    EXPECT_FALSE(hour.isExpired());
    // For an hour the full margin applies: 3600 - 600 = 3000 seconds after the start.
    clock.set(T + 3000);
    EXPECT_TRUE(hour.isExpired());
}

} // namespace
} // namespace nbx::test
