/*
 * Stands in for a social network behind Social::Adapter, logging the calls made to it and
 * answering from public fields that a test sets beforehand. Its callbacks run before the call
 * returns, so a test can check the outcome straight away.
 */
#pragma once

#include "veltra/social/Social.h"

#include <map>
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
    // The flag changes before the callback runs, so a callback asking isLoggedIn() sees the new
    // state. A refused login leaves the flag as it was.
    void login(const Social::LoginCallback& callback) override {
        calls.push_back("login");
        if (loginSucceeds) loggedIn = true;
        callback(loginSucceeds, loginSucceeds ? "welcome" : "refused");
    }
    // Only logs the call; loggedIn keeps its value until the test changes it.
    void logout() override { calls.push_back("logout"); }
    void getUserProfile(const Social::UserProfileCallback& callback) override {
        calls.push_back("getUserProfile");
        Social::GetUserProfileResponse response;
        response.result = profileResult;
        response.service = service;
        response.user.userId = userId;
        response.user.customParams = customParams;
        response.accessToken = accessToken;
        response.appId = appId;
        callback(response);
    }
    bool onOpenUrl(const std::string& url, const Social::AppLinkData& data,
                   const std::string& sourceApplication) override {
        // Recorded before the answer is given, so refused URLs are listed too.
        opened.push_back({url, data, sourceApplication});
        return takesUrls;
    }

    bool loggedIn = false;
    // What the network answers.
    bool loginSucceeds = true;
    int profileResult = Social::GetUserProfileResponse::SUCCESS;
    int service = Social::FACEBOOK;
    std::string userId = "u1";
    std::string accessToken;
    std::string appId;
    std::map<std::string, std::string> customParams;
    bool takesUrls = true;
    std::vector<std::string> calls;
    std::vector<OpenedUrl> opened;
};

} // namespace nbx::test
