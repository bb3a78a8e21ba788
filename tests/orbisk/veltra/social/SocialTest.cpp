#include "RecordingAdapter.h"

#include "orbisk/veltra/core/CoreTestSupport.h"

#include "veltra/social/Social.h"

#include <gtest/gtest.h>

#include <memory>

namespace nbx {
namespace {

class SocialService : public ::testing::Test {
protected:
    void TearDown() override {
        social.setAdapter(Social::FACEBOOK, nullptr);
        social.setAdapter(Social::PLATFORM, nullptr);
        social.configure({});
    }
    Social& social = Social::getInstance();
};

// Unavailable: not offered, or offered without a network behind it.
TEST_F(SocialService, UnavailableNetworkLogsAndCallsBackFailure) {
    struct Case {
        bool configured;
        bool adapter;
    };
    for (const Case c : {Case{false, false}, Case{true, false}, Case{false, true}}) {
        social.configure(c.configured ? std::vector<int>{Social::FACEBOOK} : std::vector<int>{});
        auto adapter = std::make_shared<test::RecordingAdapter>();
        adapter->loggedIn = true;
        social.setAdapter(Social::FACEBOOK, c.adapter ? adapter : nullptr);

        test::LogRecorder log;
        int callbacks = 0;
        social.login(Social::FACEBOOK, [&](bool success, const std::string& message) {
            ++callbacks;
            EXPECT_FALSE(success);
            EXPECT_EQ(message, "");
        });
        EXPECT_EQ(callbacks, 1);
        ASSERT_EQ(log.records().size(), 1u);
        EXPECT_EQ(log.records()[0].message, "Service: '1' appears to be invalid or unavailable");
        EXPECT_FALSE(social.isLoggedIn(Social::FACEBOOK));

        social.getUserProfile(Social::FACEBOOK, [&](const Social::GetUserProfileResponse& response) {
            ++callbacks;
            EXPECT_EQ(response.result, Social::GetUserProfileResponse::ERROR);
            EXPECT_EQ(response.service, Social::FACEBOOK);
        });
        EXPECT_EQ(callbacks, 2);
        social.logout(Social::FACEBOOK);
        EXPECT_TRUE(adapter->calls.empty());
        EXPECT_FALSE(social.onOpenUrl("fb1://authorize", {}, "com.example"));
    }
}

TEST_F(SocialService, AvailableNetworkServesTheCalls) {
    social.configure({Social::FACEBOOK});
    auto adapter = std::make_shared<test::RecordingAdapter>();
    adapter->loggedIn = true;
    social.setAdapter(Social::FACEBOOK, adapter);

    EXPECT_TRUE(social.isLoggedIn(Social::FACEBOOK));
    bool loggedIn = false;
    social.login(Social::FACEBOOK, [&](bool success, const std::string& message) {
        loggedIn = success && message == "welcome";
    });
    EXPECT_TRUE(loggedIn);
    std::string userId;
    social.getUserProfile(Social::FACEBOOK, [&](const Social::GetUserProfileResponse& response) {
        userId = response.user.userId;
    });
    EXPECT_EQ(userId, "u1");
    social.logout(Social::FACEBOOK);
    EXPECT_EQ(adapter->calls, (std::vector<std::string>{"login", "getUserProfile", "logout"}));
}

TEST_F(SocialService, OpenedUrlGoesToTheNetworksUntilOneTakesIt) {
    social.configure({Social::PLATFORM, Social::FACEBOOK});
    auto platform = std::make_shared<test::RecordingAdapter>();
    auto facebook = std::make_shared<test::RecordingAdapter>();
    platform->takesUrls = false;
    social.setAdapter(Social::PLATFORM, platform);
    social.setAdapter(Social::FACEBOOK, facebook);

    EXPECT_TRUE(social.onOpenUrl("fb1://authorize", {2, "link"}, "com.example"));
    ASSERT_EQ(platform->opened.size(), 1u);
    ASSERT_EQ(facebook->opened.size(), 1u);
    EXPECT_EQ(facebook->opened[0].data.type, 2);
    EXPECT_EQ(facebook->opened[0].data.value, "link");

    platform->takesUrls = true;
    EXPECT_TRUE(social.onOpenUrl("other://x", {}, ""));
    EXPECT_EQ(platform->opened.size(), 2u);
    EXPECT_EQ(facebook->opened.size(), 1u);
}

} // namespace
} // namespace nbx
