#pragma once

#include "lang/Ptr.h"
#include "util/JSON.h"
#include "veltra/social/BaseSocialService.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nbx {

class TaskDispatcher;

// What the Facebook service needs of the network's client, by role. No such client exists here, so the
// product installs none; Graph calls are ours.
class FacebookAdapter {
public:
    struct LoginResult {
        bool cancelled = false;
        std::string token;
        // Set when the login failed.
        std::optional<std::string> error;
    };
    using LoginCompletion = std::function<void(const LoginResult& result)>;

    struct GameRequestContent {
        enum ActionType { NoAction, Send, AskFor, Turn };
        enum Filters { NoFilters, AppUsers, AppNonUsers };
        std::optional<std::string> title;
        std::optional<std::string> message;
        std::vector<std::string> recipients;
        std::vector<std::string> recipientSuggestions;
        ActionType actionType = NoAction;
        std::optional<std::string> objectId;
        Filters filters = NoFilters;
        std::optional<std::string> data;
        bool frictionless = false;
    };
    struct DialogResult {
        enum End { Completed, Failed, Cancelled };
        End end = Completed;
        std::map<std::string, std::string> results;
        std::string error;
    };
    // Called once, when the dialog ends.
    using DialogCompletion = std::function<void(const DialogResult& result)>;

    virtual ~FacebookAdapter() = default;
    // Settings: empty id or no version when the client reports none.
    virtual std::string appId() = 0;
    virtual std::optional<std::string> sdkVersion() = 0;
    // Application delegate: true when the client handled the URL.
    virtual bool openUrl(const std::string& url, const std::string& sourceApplication) = 0;
    // Current profile (id, name) and access token (empty when none).
    virtual std::optional<std::pair<std::string, std::string>> currentProfile() = 0;
    virtual std::string currentToken() = 0;
    virtual bool hasGranted(const std::string& permission) = 0;
    // Login manager.
    virtual void logInWithReadPermissions(const std::vector<std::string>& permissions,
                                          const LoginCompletion& completion) = 0;
    virtual void logInWithPublishPermissions(const std::vector<std::string>& permissions,
                                             const LoginCompletion& completion) = 0;
    virtual void logOut() = 0;
    // Dialogs.
    virtual void showGameRequest(const GameRequestContent& content, const DialogCompletion& completion) = 0;
    virtual void showAppInvite(const std::optional<std::string>& appLinkUrl,
                               const std::optional<std::string>& previewImageUrl,
                               const DialogCompletion& completion) = 0;
};

// The Facebook network's service, "Facebook": login, Graph profile, friends and posts, game requests and
// app invites, and the app links in URLs that open the application.
class FacebookService : public BaseSocialService, public std::enable_shared_from_this<FacebookService> {
public:
    static bool isAvailable();
    static void setAdapter(std::shared_ptr<FacebookAdapter> adapter);
    // "major.minor" of the client's version against 4.2, compared as numbers.
    static bool isCompatibleWithFacebookSdk(const std::optional<std::string>& version);
    static std::string facebookAvatarImageURLFromUserId(const std::string& userId, bool large);
    static int sharingTypeFromAction(const std::string& action);
    // The read permissions a login asks for.
    static std::vector<std::string> readPermissions(const std::map<std::string, std::string>& params);

    // Graph replies: the object of a 2xx reply, else the error text.
    struct GraphReply {
        std::optional<util::JSON> result;
        std::optional<std::string> error;
    };
    static GraphReply readGraphReply(int status, const std::string& body);
    static std::shared_ptr<SocialGetFriendsResult> readFriends(const util::JSON& result, bool withNames);
    // Fills the record from a "target_url=" in the fragment and answers true; leaves it as it was and
    // answers false otherwise.
    static bool parseUrl(const io::URI& url, Social::AppLinkData& record);

    FacebookService();
    ~FacebookService() override;

    bool onOpenUrl(const SocialUrl& url, Social::AppLinkData* appLinkData,
                   const std::string& sourceApplication) override;
    void onActivate(bool) override {}
    bool isLoggedIn() override;
    void loginWithParams(const std::map<std::string, std::string>& params, const LoginCompletion& completion) override;
    void logout() override;
    bool isAccountAvailable() override { return true; }
    void startRequest(const std::shared_ptr<const SocialServiceRequest>& request,
                      const RequestCompletion& completion) override;
    std::string serviceName() const override { return "Facebook"; }
    std::string displayName() const override { return "Facebook"; }
    SocialColor brandColor() const override { return {59.0f / 255, 89.0f / 255, 152.0f / 255, 1.0f}; }

private:
    using GraphCompletion = std::function<void(const GraphReply& reply)>;
    using Parameters = std::vector<std::pair<std::string, std::string>>;

    void graph(const std::string& method, const std::string& path, const Parameters& parameters,
               const GraphCompletion& completion);
    void profile(const RequestCompletion& completion);
    void friends(const SocialGetFriendsRequest& request, const RequestCompletion& completion);
    void share(const std::shared_ptr<const SocialSharingRequest>& request, const RequestCompletion& completion);
    void post(const SocialSharingRequest& request, const RequestCompletion& completion);
    void appRequest(const SocialAppRequest& request, const RequestCompletion& completion);
    void appInvite(const SocialAppInviteRequest& request, const RequestCompletion& completion);

    std::shared_ptr<FacebookAdapter> m_adapter;
    // Graph calls block; they run here and answer on the main queue.
    lang::Ptr<TaskDispatcher> m_graphWorker;
};

} // namespace nbx
