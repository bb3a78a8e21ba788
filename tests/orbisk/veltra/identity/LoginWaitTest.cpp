// While the account login waits for its server, nothing but the callers that need a fresh token waits
// for it: readers of the bundle answer at once.
#include "CoreTestSupport.h"
#include "DeviceLoginSupport.h"
#include "orbisk/veltra/social/RecordingService.h"
#include "veltra/identity/IdentityImpl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <string>

namespace nbx::test {
namespace {

const std::string SESSIONS = "/session/1/apps/APP/sessions";

class LoginWaitTest : public DeviceLoginTest {
protected:
    void SetUp() override {
        DeviceLoginTest::SetUp();
        backend.addSessionLogin("APP");
    }
    void TearDown() override {
        backend.setHooks(nullptr, nullptr);
        identity.reset();
        DeviceLoginTest::TearDown();
    }

    test::SocialServiceScope socialServices;
    std::shared_ptr<Identity> identity =
        std::make_shared<Identity>(Identity::Params{backend.base(), "APP", "1.2.0", SECRET, "en_GB", "", "", ""});
};

TEST_F(LoginWaitTest, ReadersOfTheBundleDoNotWaitForTheLoginsServerAndTokenSeekersShareItsAnswer) {
    // The login's answer is held until the test lets it go (3 s at most).
    backend.script("POST", SESSIONS, {{200, "", true, 0, -1, true}});
    std::atomic<int> answered{0};
    backend.setHooks(nullptr, [&](const Seen& seen, const Reply&) {
        if (seen.path == SESSIONS) ++answered;
    });
    identity::IdentityImpl& impl = *identity->getImpl();
    auto login = std::async(std::launch::async, [&] { impl.login(); });
    ASSERT_TRUE(eventually([&] { return !backend.seen("POST", SESSIONS).empty(); }));

    EXPECT_EQ(identity->getHeaders(), (std::vector<std::string>{"X-Access-Token: ", "Veltra-Sgs: "}));
    EXPECT_EQ(impl.getStoredAccessToken(), "");
    EXPECT_EQ(impl.getSegments(), "");
    impl.clearAccessToken();
    EXPECT_EQ(answered.load(), 0) << "a reader waited for the login's answer";

    // A service asking for a valid token waits for that one login and takes its token.
    auto token = std::async(std::launch::async, [&] { return identity->getAccessToken(); });
    backend.release();
    login.get();
    const std::string taken = token.get();
    EXPECT_FALSE(taken.empty());
    EXPECT_EQ(taken, impl.getStoredAccessToken());
    EXPECT_EQ(backend.seen("POST", SESSIONS).size(), 1u);
}

} // namespace
} // namespace nbx::test
