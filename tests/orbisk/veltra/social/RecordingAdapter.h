#pragma once

#include "veltra/social/Social.h"

#include <string>
#include <vector>

namespace nbx::test {

// A social network that records what reaches it and answers as told.
class RecordingAdapter : public Social::Adapter {
public:
    struct OpenedUrl {
        std::string url;
        Social::AppLinkData data;
        std::string sourceApplication;
    };

    bool isLoggedIn() override { return loggedIn; }
    void login(const Social::LoginCallback& callback) override {
        calls.push_back("login");
        callback(true, "welcome");
    }
    void logout() override { calls.push_back("logout"); }
    void getUserProfile(const Social::UserProfileCallback& callback) override {
        calls.push_back("getUserProfile");
        Social::GetUserProfileResponse response;
        response.result = Social::GetUserProfileResponse::SUCCESS;
        response.user.userId = "u1";
        callback(response);
    }
    bool onOpenUrl(const std::string& url, const Social::AppLinkData& data,
                   const std::string& sourceApplication) override {
        opened.push_back({url, data, sourceApplication});
        return takesUrls;
    }

    bool loggedIn = false;
    bool takesUrls = true;
    std::vector<std::string> calls;
    std::vector<OpenedUrl> opened;
};

} // namespace nbx::test
