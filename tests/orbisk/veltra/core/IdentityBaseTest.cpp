/*
 * Checks how IdentityBase keeps its token bundle and when it asks for a login. ScriptedIdentity
 * takes the place of a real login: a test sets next or fail, asks for a valid token, and the base
 * class calls login() when the stored one is missing or close to its end. A movable wall clock
 * decides what counts as expired.
 */
#include "TestWallClock.h"
#include "veltra/core/Exception.h"
#include "veltra/core/IdentitySessionBase.h"
#include "veltra/core/Tokens.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace nbx::test {
namespace {

// An identity whose login stores what the test gives it.
class ScriptedIdentity : public IdentityBase {
public:
    std::vector<std::string> getAppParameters() const override { return {"http://h", "APP"}; }
    // Notes the stored access token before anything changes it, which shows whether the caller
    // cleared it first. A failure throws before setTokens, so the bundle stays as it was on entry.
    void login() override {
        ++logins;
        seenAccessTokenAtLogin = getStoredAccessToken();
        if (fail) throw Exception("Login level 1 failure: 500", 500);
        setTokens(next);
    }

    Tokens next;
    bool fail = false;
    int logins = 0;
    std::string seenAccessTokenAtLogin;
};

TEST(IdentityBaseTest, SetTokensKeepsOldSegmentsOnlyWhenTheNewAreEmpty) {
    ScriptedIdentity identity;
    identity.setTokens(Tokens("a1", "r1", 0, "1, 2"));
    identity.setTokens(Tokens("a2", "r2", 0, ""));
    EXPECT_EQ(identity.getSegments(), "1, 2");
    EXPECT_EQ(identity.getStoredAccessToken(), "a2");
    EXPECT_EQ(identity.getStoredRefreshToken(), "r2");
    identity.setTokens(Tokens("a3", "r3", 0, "7"));
    EXPECT_EQ(identity.getSegments(), "7");
}

TEST(IdentityBaseTest, HeadersAndPlainAnswers) {
    ScriptedIdentity identity;
    EXPECT_EQ(identity.getHeaders(), (std::vector<std::string>{"X-Access-Token: ", "Veltra-Sgs: "}));
    identity.setTokens(Tokens("t", "r", 0, ""));
    EXPECT_EQ(identity.getHeaders(), (std::vector<std::string>{"X-Access-Token: t", "Veltra-Sgs: "}));
    identity.setTokens(Tokens("t", "r", 0, "3, 17"));
    EXPECT_EQ(identity.getHeaders(), (std::vector<std::string>{"X-Access-Token: t", "Veltra-Sgs: 3, 17"}));
    EXPECT_EQ(identity.getAccessToken(), "t");
    EXPECT_EQ(identity.getVariablesJson(), "{}");
    EXPECT_EQ(identity.getAccountId(), "");
    EXPECT_EQ(identity.getPublicAccountId(), "");
}

TEST(IdentityBaseTest, ClearingTellsIsLoggedIn) {
    ScriptedIdentity identity;
    EXPECT_FALSE(identity.isLoggedIn());
    identity.setTokens(Tokens("t", "r", 0, "s"));
    EXPECT_TRUE(identity.isLoggedIn());
    // The login state follows the access token alone, so dropping the refresh token does not
    // change it.
    identity.clearRefreshToken();
    EXPECT_TRUE(identity.isLoggedIn());
    EXPECT_EQ(identity.getStoredRefreshToken(), "");
    identity.clearAccessToken();
    EXPECT_FALSE(identity.isLoggedIn());
    EXPECT_EQ(identity.getSegments(), "s");
    identity.setTokens(Tokens("t", "r", 0, "s"));
    identity.clearTokens();
    EXPECT_FALSE(identity.isLoggedIn());
    EXPECT_EQ(identity.getSegments() + identity.getStoredRefreshToken(), "");
}

TEST(IdentityBaseTest, ValidTokensLogInOnlyWhenExpired) {
    TestWallClock clock(1000000);
    ScriptedIdentity identity;
    // The token ends 3600 seconds after the start. After the advance by 3000 only 600 are left,
    // which already counts as expired; the later advance by 3600 brings "again" to the same point,
    // with 1007200 - 1006600 = 600.
    identity.next = Tokens("fresh", "r2", 1000000 + 3600, "");
    EXPECT_EQ(identity.getValidAccessToken(), "fresh");
    EXPECT_EQ(identity.logins, 1);
    // Passing true does not force a login while the token is still valid.
    EXPECT_EQ(identity.getValidAccessToken(true), "fresh");
    EXPECT_EQ(identity.getValidRefreshToken(), "r2");
    EXPECT_EQ(identity.logins, 1);

    // Ten minutes before the end the access token is dropped before logging in again.
    clock.advance(3000);
    identity.next = Tokens("again", "r3", 1000000 + 7200, "");
    EXPECT_EQ(identity.getValidAccessToken(), "again");
    EXPECT_EQ(identity.seenAccessTokenAtLogin, "");
    EXPECT_EQ(identity.logins, 2);

    // The refresh token's reader logs in too, but keeps the access token during that login.
    clock.advance(3600);
    identity.next = Tokens("third", "r4", 0, "");
    EXPECT_EQ(identity.getValidRefreshToken(), "r4");
    EXPECT_EQ(identity.seenAccessTokenAtLogin, "again");
}

TEST(IdentityBaseTest, FailedLoginLeavesTheAccessTokenEmptyAndTheRestOfTheBundle) {
    TestWallClock clock(1000000);
    ScriptedIdentity identity;
    // Only 100 seconds are left, so this token is cleared before the login that fails. The refresh
    // token and the segments stay, and a later call can log in again.
    identity.setTokens(Tokens("old", "refresh", 1000000 + 100, "9"));
    identity.fail = true;
    try {
        identity.getValidAccessToken();
        FAIL() << "the failure must reach the caller";
    } catch (const Exception& e) {
        EXPECT_EQ(e.getCode(), 500);
    }
    EXPECT_EQ(identity.getStoredAccessToken(), "");
    EXPECT_EQ(identity.getStoredRefreshToken(), "refresh");
    EXPECT_EQ(identity.getSegments(), "9");
    EXPECT_FALSE(identity.isLoggedIn());
    identity.fail = false;
    identity.next = Tokens("new", "r", 0, "");
    EXPECT_EQ(identity.getValidAccessToken(), "new");
}

} // namespace
} // namespace nbx::test
