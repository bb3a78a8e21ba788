/*
 * Provides a fake social service and a scope that puts such fakes in the place of real ones.
 * SocialServiceScope enters a factory under a service's class name, Social::configure() then picks
 * the service up, and what is sent to it ends in RecordingService. That class logs each request
 * and answers from its fields, at once or, with holdAnswers set, when the test runs the stored
 * completion. The registry and factory table are shared between tests, so the scope has to outlive
 * the use of its services.
 */
#pragma once

#include "veltra/social/BaseSocialService.h"
#include "veltra/social/Social.h"
#include "veltra/social/SocialServiceManager.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nbx::test {

// A social service that records what reaches it and answers as told.
class RecordingService : public BaseSocialService {
public:
    struct OpenedUrl {
        std::optional<std::string> url;
        bool hadRecord = false;
        std::string sourceApplication;
        // The record as it reached this service.
        Social::AppLinkData record;
    };

    explicit RecordingService(std::string name = "Facebook") : m_name(std::move(name)) {}

    bool onOpenUrl(const SocialUrl& url, Social::AppLinkData* data, const std::string& sourceApplication) override {
        opened.push_back({url ? std::optional<std::string>(url->toString()) : std::nullopt, data != nullptr,
                          sourceApplication, data ? *data : Social::AppLinkData{-1, "<none>"}});
        // The caller's record is the way back for the link, so it is written only if there is one,
        // the URL is taken and a link was set.
        if (data && takesUrls && appLink) *data = *appLink;
        return takesUrls;
    }
    void onActivate(bool active) override { activations.push_back(active); }
    bool isLoggedIn() override { return loggedIn; }
    void loginWithParams(const std::map<std::string, std::string>& params,
                         const LoginCompletion& completion) override {
        calls.push_back("login");
        loginParams = params;
        // A failed login reports Cancelled and leaves loggedIn alone; its parameters have been
        // recorded by then.
        if (!loginSucceeds) {
            completion(std::nullopt, SocialError{m_name, SocialError::Cancelled, ""});
            return;
        }
        loggedIn = true;
        // With loginUserId unset this is a success that carries neither an id nor an error.
        completion(loginUserId, std::nullopt);
    }
    void logout() override {
        calls.push_back("logout");
        loggedIn = false;
    }
    void startRequest(const std::shared_ptr<const SocialServiceRequest>& request,
                      const RequestCompletion& completion) override {
        // Sharing ownership keeps the request readable after the call has returned.
        requests.push_back(request);
        // Only profile requests are named in calls; other kinds show up in requests alone.
        if (dynamic_cast<const SocialGetUserProfileRequest*>(request.get())) calls.push_back("getUserProfile");
        // A held request ignores answer and the profile fields, since the test passes its own
        // response to the stored completion, in the order it likes.
        if (holdAnswers) {
            pending.push_back(completion);
            return;
        }
        // When answer is set it serves every kind of request. Otherwise even a request of another
        // kind gets the profile answer.
        completion(answer ? answer(*request) : profileAnswer());
    }
    std::string serviceName() const override { return m_name; }
    std::string displayName() const override { return m_name; }

    // The answer to a profile request as the fields below say.
    SocialServiceResponse profileAnswer() const {
        SocialServiceResponse response;
        response.serviceName = m_name;
        // An error response carries no result, so the profile is built only after this check.
        if (profileResult != 1) {
            response.error = SocialError{m_name, SocialError::NotLoggedIn, ""};
            return response;
        }
        auto profile = std::make_shared<SocialUserProfile>();
        profile->userId = userId;
        profile->customParams = customParams;
        // Assigned even when empty, so the profile then has an empty token and not an unset one.
        profile->accessToken = accessToken;
        profile->appId = appId;
        response.result = profile;
        return response;
    }

    bool loggedIn = false;
    bool loginSucceeds = true;
    std::optional<std::string> loginUserId;
    std::map<std::string, std::string> loginParams;
    // 1 a profile, anything else an error.
    int profileResult = 1;
    std::string userId = "u1";
    std::string accessToken;
    std::string appId;
    std::map<std::string, std::string> customParams;
    bool takesUrls = true;
    // Written into the record of a URL it takes.
    std::optional<Social::AppLinkData> appLink;
    // Kept in pending instead of answered at once.
    bool holdAnswers = false;
    std::function<SocialServiceResponse(const SocialServiceRequest&)> answer;

    std::vector<std::string> calls;
    std::vector<OpenedUrl> opened;
    std::vector<bool> activations;
    std::vector<std::shared_ptr<const SocialServiceRequest>> requests;
    std::vector<RequestCompletion> pending;

private:
    std::string m_name;
};

// Enters services through the factory table's test entry while it lives; the registry is empty at
// both ends.
class SocialServiceScope {
public:
    SocialServiceScope() { SocialServiceManager::sharedInstance().reset(); }
    ~SocialServiceScope() {
        // Takes out each factory entered by this scope before the registry is emptied. A name
        // entered twice is merely cleared twice.
        for (const auto& name : m_classes) SocialServiceManager::setTestFactory(name, std::nullopt);
        SocialServiceManager::sharedInstance().reset();
    }
    // A copy would clear the factories in its destructor while the first scope still relies on
    // them.
    SocialServiceScope(const SocialServiceScope&) = delete;
    SocialServiceScope& operator=(const SocialServiceScope&) = delete;

    // The class the value configures answers with this service; available unless told otherwise.
    void enter(Social::Service value, std::shared_ptr<BaseSocialService> service, bool available = true) {
        // Any value other than Facebook and Platform is entered as DigitsService.
        const std::string className = value == Social::Facebook   ? "FacebookService"
                                      : value == Social::Platform ? "GameCenterService"
                                                                  : "DigitsService";
        m_classes.push_back(className);
        // Both lambdas capture by value: availability is fixed on entering, and every creation
        // hands out the same instance, the one the test holds.
        SocialServiceManager::setTestFactory(
            className, SocialServiceFactory{[available] { return available; }, [service] { return service; }});
    }

    // Enters and configures the one service.
    std::shared_ptr<RecordingService> configure(Social::Service value, const std::string& name) {
        // The name is what the service reports in its responses and is independent of value. The
        // service is entered before configure() so that it can be found there.
        auto service = std::make_shared<RecordingService>(name);
        enter(value, service);
        Social::getInstance().configure({value});
        return service;
    }

private:
    std::vector<std::string> m_classes;
};

} // namespace nbx::test
