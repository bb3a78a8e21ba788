/*
 * Tests the account level of the identity code against a fake backend: login by a stored refresh
 * token, the profile cache, and the download of avatar files. An account is built on a fresh
 * device identity, while its refresh token and profile live in CloudRegistry, so a second account
 * made within one test acts like a restarted application. Most checks compare three things: the
 * requests the backend saw, the account's own state and what was stored.
 */
#include "DeviceLoginSupport.h"
#include "veltra/core/CloudRegistry.h"
#include "veltra/core/Md5.h"
#include "veltra/identity/IdentityLevel2.h"
#include "veltra/identity/IdentityRequest.h"
#include "veltra/identity/VeltraLoginRequiredException.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

namespace nbx::test {
namespace {

const std::string KEY = "TestRefreshToken";
const std::string PROFILE_KEY = "CloudUserProfile_default";
// Compared as whole text with what login caches, so it has to be written in a form that caching
// leaves unchanged.
const std::string PROFILE = R"({"accountId":"acc-1","personal":{"nickName":"Ann"},"publicAccountId":"pub-1"})";

// The account level with the key and the reaction the identity service gives it.
class TestIdentity : public IdentityLevel2 {
public:
    using IdentityLevel2::IdentityLevel2;
    using IdentityLevel2::setProfile;

    std::string getRefreshTokenKey() const override { return KEY; }
    void onLoginRequired() override {
        // Counted before the throw, so a test can tell that the reaction ran even when the
        // exception is caught on the way.
        ++loginRequired;
        throw VeltraLoginRequiredException("Missing or invalid refresh token, automatic login not available");
    }

    int loginRequired = 0;
};

std::string md5(const std::string& bytes) {
    Md5 digest;
    digest.update(bytes.data(), bytes.size());
    digest.finalize();
    return digest.hexDigest();
}

class AccountTest : public DeviceLoginTest {
protected:
    void SetUp() override {
        DeviceLoginTest::SetUp();
        backend.addIdentityService();
    }
    // Each call builds a new device as well, but nothing in the registry is reset, so tokens and
    // profile from an earlier account are found again.
    std::unique_ptr<TestIdentity> makeAccount() { return std::make_unique<TestIdentity>(makeDevice()); }
    // A stored refresh token of an account the backend knows.
    std::string storeAccount(const std::string& profile = PROFILE) {
        // The backend must issue the token, as it refuses one it does not know. Writing it to the
        // registry takes the place of an earlier login.
        const std::string token = backend.addAccount("acc-1", profile);
        CloudRegistry::setString(KEY, token);
        return token;
    }
    std::string url(const std::string& path) const { return backend.base() + path; }
    std::string avatarProfile(const std::string& assets) const {
        // The assets are pasted in as the array's inner text, so several entries have to be joined
        // by commas by the caller.
        return R"({"accountId":"acc-1","personal":{"avatarId":"av","imageAssets":[)" + assets + "]}}";
    }
    std::string asset(const std::string& path, const std::string& hash, int size, int dimension = 64) const {
        // Nothing is escaped here, which lets a case put JSON escapes in a path: the C++ literal
        // a\\\\b.png is a\\b.png in the JSON and a\b.png once parsed.
        return R"({"url":")" + url(path) + R"(","hash":")" + hash + R"(","size":)" + std::to_string(size) +
               R"(,"dimension":)" + std::to_string(dimension) + "}";
    }
    std::string fileAt(const std::string& relative) const { return readFile(appData + relative); }
};

TEST(IdentityRequestTest, VersionsByPath) {
    // Upper case gives the same version, while "refresh/" falls back to 2.0: the whole path has to
    // match, not just its beginning.
    const std::pair<const char*, const char*> cases[] = {
        {"profile/own", "3.0"}, {"PROFILE/OWN", "3.0"}, {"refresh", "3.0"},      {"fwid/login", "3.0"},
        {"guest/upgrade", "3.0"}, {"external/auth", "2.0"}, {"refresh/", "2.0"}, {"", "2.0"},
    };
    for (const auto& [path, version] : cases) {
        const IdentityRequest request(path);
        EXPECT_EQ(request.getVersion(), version) << path;
        EXPECT_EQ(request.getService(), "identity");
        // The path is kept as given, so "PROFILE/OWN" stays in upper case although its version was
        // found without regard to case.
        EXPECT_EQ(request.getPath(), path);
    }
}

TEST_F(AccountTest, RefreshTokenLoginExchangesTheTokenAndFetchesTheProfile) {
    backend.setSegment("1, 2");
    const std::string stored = storeAccount();
    auto account = makeAccount();
    account->login();

    const auto refreshes = backend.seen("POST", "/identity/3.0/refresh");
    ASSERT_EQ(refreshes.size(), 1u);
    auto* device = account->getLevel1Identity();
    // The form is compared as a list of pairs, so the order of the two fields is checked along
    // with their values.
    const std::vector<std::pair<std::string, std::string>> form = {
        {"level1RefreshToken", device->getStoredRefreshToken()}, {"refreshToken", stored}};
    EXPECT_EQ(refreshes[0].form(), form);
    // The exchange is authorised by the device's access token; the profile fetch below already
    // carries the account's new one.
    EXPECT_EQ(refreshes[0].header("X-Access-Token"), device->getStoredAccessToken());
    EXPECT_EQ(refreshes[0].header("Veltra-Sgs"), "1, 2");

    const auto fetches = backend.seen("GET", "/identity/3.0/profile/own");
    ASSERT_EQ(fetches.size(), 1u);
    EXPECT_EQ(fetches[0].header("X-Access-Token"), account->getStoredAccessToken());
    EXPECT_FALSE(fetches[0].hasHeader("Veltra-Sgs"));

    EXPECT_EQ(backend.findToken(account->getStoredAccessToken())->kind, "account");
    // The exchange also replaces the refresh token. The new one must reach the registry, or the
    // next start would present the old token.
    EXPECT_NE(account->getStoredRefreshToken(), stored);
    EXPECT_EQ(CloudRegistry::getString(KEY), account->getStoredRefreshToken());
    EXPECT_EQ(CloudRegistry::getString(PROFILE_KEY), PROFILE);
    EXPECT_EQ(account->getAccountId(), "acc-1");
    EXPECT_EQ(account->getPublicAccountId(), "pub-1");
    EXPECT_EQ(account->getAppParameters(), device->getAppParameters());
    // Addresses are compared, not values: the account hands out the device's own parameters and
    // keeps no copy of them.
    EXPECT_EQ(&account->getParams(), &device->getParams());
    EXPECT_EQ(account->loginRequired, 0);
}

TEST_F(AccountTest, RefusedRefreshTokenIsForgottenAndLoginIsRequired) {
    CloudRegistry::setString(KEY, "refresh-token-nobody-issued");
    auto account = makeAccount();
    EXPECT_THROW(account->login(), VeltraLoginRequiredException);
    EXPECT_EQ(account->loginRequired, 1);
    // The refused token is emptied in the registry, which is why the calls below can no longer
    // attempt an exchange.
    EXPECT_EQ(CloudRegistry::getString(KEY), "");
    ASSERT_EQ(backend.seen("POST", "/identity/3.0/refresh").size(), 1u);

    // With the device token allowed the device answers; without, the need to log in passes on.
    const std::string token = account->getValidAccessToken(true);
    EXPECT_EQ(token, account->getLevel1Identity()->getStoredAccessToken());
    EXPECT_FALSE(token.empty());
    EXPECT_THROW(account->getValidAccessToken(false), VeltraLoginRequiredException);
    // No stored token left: no exchange is tried.
    EXPECT_EQ(backend.seen("POST", "/identity/3.0/refresh").size(), 1u);
}

TEST_F(AccountTest, OtherExchangeFailuresPassOnAndKeepTheStoredToken) {
    const std::string stored = storeAccount();
    // The script holds a single reply, so the second login in this test gets through the exchange
    // and fails later, at the profile.
    backend.script("POST", "/identity/3.0/refresh", {{500, "down"}});
    auto account = makeAccount();
    const Exception e = thrownBy([&] { account->login(); });
    EXPECT_STREQ(e.what(), "down");
    EXPECT_EQ(e.getCode(), 500);
    // A 500 says nothing about the token itself, so it is kept for another try, unlike after a
    // refusal.
    EXPECT_EQ(CloudRegistry::getString(KEY), stored);
    EXPECT_EQ(account->loginRequired, 0);

    backend.script("GET", "/identity/3.0/profile/own", {{404, "no profile"}});
    const Exception fetch = thrownBy([&] { account->login(); });
    // Here the reply's body is replaced by a fixed message and just the status is passed on,
    // whereas a failed exchange keeps the body "down".
    EXPECT_STREQ(fetch.what(), "Failed to fetch user profile");
    EXPECT_EQ(fetch.getCode(), 404);
}

TEST_F(AccountTest, ProfileCacheSurvivesARestartAndUpdatesAreNotCached) {
    storeAccount();
    makeAccount()->login();
    // Taken after the first login, so the same count below proves that the restarted account read
    // its profile without asking the backend.
    const size_t requests = backend.seen().size();

    auto restarted = makeAccount();
    EXPECT_EQ(restarted->getAccountId(), "acc-1");
    EXPECT_EQ(restarted->getProfile()->getPersonalValue("nickName"), "Ann");
    EXPECT_EQ(backend.seen().size(), requests);

    restarted->login();
    backend.setProfile("acc-1", R"({"accountId":"acc-1","personal":{"nickName":"Bea"}})");
    User changed = User::fromJsonString(R"({"personal":{"email":"e@x","nickName":"Bea","isConfirmed":true}})");
    restarted->updateProfile(changed);
    const auto updates = backend.seen("POST", "/identity/3.0/profile/own");
    ASSERT_EQ(updates.size(), 1u);
    // Of the three personal values just nickName is sent; email and isConfirmed are left out. The
    // braces, quotes and colons are percent-encoded, as in %7B for the opening brace.
    EXPECT_EQ(updates[0].body, "model=%7B%22personal%22%3A%7B%22nickName%22%3A%22Bea%22%7D%7D");
    EXPECT_EQ(updates[0].formValue("model"), R"({"personal":{"nickName":"Bea"}})");
    EXPECT_EQ(updates[0].header("X-Access-Token"), restarted->getStoredAccessToken());
    EXPECT_EQ(restarted->getProfile()->getPersonalValue("nickName"), "Bea");
    // The account in memory now says Bea while the cache still says Ann, so a restart at this
    // point would show the old name.
    EXPECT_EQ(CloudRegistry::getString(PROFILE_KEY), PROFILE);

    // A cache that cannot be read leaves the profile empty.
    CloudRegistry::setString(PROFILE_KEY, "{broken");
    EXPECT_EQ(makeAccount()->getAccountId(), "");
}

TEST_F(AccountTest, ClearTokensEmptiesBothBundlesAndTheStoredState) {
    storeAccount();
    auto account = makeAccount();
    account->login();
    account->clearTokens();
    // The joined text is empty only if both tokens are.
    EXPECT_EQ(account->getStoredAccessToken() + account->getStoredRefreshToken(), "");
    EXPECT_EQ(account->getLevel1Identity()->getStoredAccessToken(), "");
    EXPECT_FALSE(account->getLevel1Identity()->isLoggedIn());
    const util::JSON cloud = registry().at("cloud");
    EXPECT_EQ(cloud.at(KEY).getString(), "");
    EXPECT_EQ(cloud.at(PROFILE_KEY).getString(), "");
    EXPECT_EQ(account->getAccountId(), "");
}

TEST_F(AccountTest, AvatarIsDownloadedCheckedAndRecorded) {
    const std::string content = "PNG-bytes-1";
    backend.addFile("/avatars/a.png", content);
    auto account = makeAccount();
    // The content is 11 bytes long, so both the size and the hash given here match the file
    // served.
    account->setProfile(User::fromJsonString(avatarProfile(asset("/avatars/a.png", md5(content), 11))));
    account->fetchAvatarAssets();
    EXPECT_EQ(fileAt("avatarAssets/a.png"), content);
    EXPECT_FALSE(std::filesystem::exists(appData + "avatarAssets/a.png.tmp"));
    EXPECT_EQ(CloudRegistry::getString("avatarAsset#a.png"), md5(content));
    // Paths are filed under the asset's dimension, 64 by default here, and are relative to the
    // application data folder.
    EXPECT_EQ(account->getProfile()->getAvatarPaths().at(64), "avatarAssets/a.png");
    EXPECT_EQ(backend.seen("GET", "/avatars/a.png").size(), 1u);

    // Stored hash and the right size: no request, and the path is recorded again.
    account->setProfile(User::fromJsonString(avatarProfile(asset("/avatars/a.png", md5(content), 11))));
    account->fetchAvatarAssets();
    EXPECT_EQ(backend.seen("GET", "/avatars/a.png").size(), 1u);
    EXPECT_EQ(account->getProfile()->getAvatarPaths().at(64), "avatarAssets/a.png");

    // A shorter local file is fetched again.
    writeFile(appData + "avatarAssets/a.png", "PNG");
    account->fetchAvatarAssets();
    EXPECT_EQ(backend.seen("GET", "/avatars/a.png").size(), 2u);
    EXPECT_EQ(fileAt("avatarAssets/a.png"), content);

    // A missing local file too.
    std::filesystem::remove(appData + "avatarAssets/a.png");
    account->fetchAvatarAssets();
    EXPECT_EQ(backend.seen("GET", "/avatars/a.png").size(), 3u);
}

TEST_F(AccountTest, AvatarFailuresEndTheOperation) {
    // Ten bytes, one fewer than the 11 its asset announces.
    backend.addFile("/avatars/short.png", "0123456789");
    backend.addFile("/avatars/ok.png", "fine");
    // Eleven bytes, as announced, so this file passes the size check and fails at the hash.
    backend.addFile("/avatars/wrong.png", "other-bytes");
    struct Case {
        std::string first;
        std::string message;
        int code;
    };
    // The last six cases have no usable file name after the last slash: it is empty, a dot name,
    // holds a backslash or a tab, or the address has no slash at all.
    const Case cases[] = {
        {asset("/avatars/short.png", "h", 11), "Incorrect filesize", -1},
        {asset("/avatars/missing.png", "h", 11),
         "Unable to load resource " + url("/avatars/missing.png") + " : {\"error\":\"no such endpoint\"}", 404},
        {asset("/avatars/wrong.png", md5("right-bytes"), 11), "Incorrect file hash", -1},
        {asset("/avatars/", "h", 4), "Unable to save file to device", -1},
        {asset("/avatars/..", "h", 4), "Unable to save file to device", -1},
        {asset("/avatars/.", "h", 4), "Unable to save file to device", -1},
        {asset("/avatars/a\\\\b.png", "h", 4), "Unable to save file to device", -1},
        {asset("/avatars/a\\tb.png", "h", 4), "Unable to save file to device", -1},
        {R"({"url":"no-slash.png","hash":"h","size":4,"dimension":1})", "Unable to save file to device", -1},
    };
    for (const auto& c : cases) {
        auto account = makeAccount();
        // The good asset comes second and has its own dimension, so going on after the failure
        // would show as a request and as a path under 128.
        account->setProfile(User::fromJsonString(avatarProfile(c.first + "," + asset("/avatars/ok.png", "h", 4, 128))));
        const Exception e = thrownBy([&] { account->fetchAvatarAssets(); });
        EXPECT_EQ(e.what(), c.message) << c.first;
        EXPECT_EQ(e.getCode(), c.code) << c.first;
        EXPECT_TRUE(backend.seen("GET", "/avatars/ok.png").empty()) << "the rest is not looked at: " << c.first;
        EXPECT_TRUE(account->getProfile()->getAvatarPaths().empty()) << c.first;
    }
    EXPECT_EQ(CloudRegistry::getString("avatarAsset#short.png"), "");
    EXPECT_FALSE(std::filesystem::exists(appData + "avatarAssets/short.png"));
    EXPECT_FALSE(std::filesystem::exists(appData + "avatarAssets/short.png.tmp"));
    EXPECT_FALSE(std::filesystem::exists(appData + "avatarAssets/wrong.png"));
    EXPECT_FALSE(std::filesystem::exists(dir + "b.png"));
    // These names are refused before anything is requested, not after a download.
    EXPECT_EQ(backend.seen("GET", "/avatars/..").size() + backend.seen("GET", "/avatars/").size(), 0u);
}

TEST_F(AccountTest, AvatarNamesWithAQueryStayAsTheAddressFormsThem) {
    // Served without the query, since the backend finds the file by its path alone.
    backend.addFile("/avatars/q.png", "four");
    auto account = makeAccount();
    account->setProfile(User::fromJsonString(avatarProfile(asset("/avatars/q.png?size=2", "h", 4))));
    account->fetchAvatarAssets();
    // The name is all that follows the last slash, query included, and the registry key is built
    // from the same name.
    EXPECT_EQ(fileAt("avatarAssets/q.png?size=2"), "four");
    EXPECT_EQ(CloudRegistry::getString("avatarAsset#q.png?size=2"), "h");
}

TEST_F(AccountTest, ReadersSeeTheOldOrTheNewProfileWhileAWorkerReplacesIt) {
    auto account = makeAccount();
    // Both ids are too long for a string's inline buffer in the common standard libraries, so they
    // lie on the heap, where a read during an unguarded replacement could meet freed or mixed
    // text.
    const std::string profiles[] = {R"({"accountId":"old-account-id-long-enough-for-the-heap"})",
                                    R"({"accountId":"new-account-id-long-enough-for-the-heap"})"};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (int i = 0; i < 10000; ++i)
            account->setProfile(User::fromJsonString(profiles[i % 2]));
        done = true;
    });
    int odd = 0;
    while (!done) {
        const std::string id = account->getAccountId();
        // An empty id is allowed because the reader may look before the worker has set its first
        // profile.
        if (id != "" && id != "old-account-id-long-enough-for-the-heap" && id != "new-account-id-long-enough-for-the-heap")
            ++odd;
    }
    worker.join();
    EXPECT_EQ(odd, 0);
    // The last round has i = 9999, which is odd, so the second profile is the one that stays.
    EXPECT_EQ(account->getAccountId(), "new-account-id-long-enough-for-the-heap");
}

} // namespace
} // namespace nbx::test
