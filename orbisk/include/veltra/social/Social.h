#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace nbx {

// The face of the social networks: which services exist, logging in and out of one, its user's
// profile and friends, feed posts, game requests and app invites, and the URL openings and
// activation changes handed to every service. Main thread.
class Social {
public:
    enum Service { Facebook = 1, Others = 2, Platform = 3, Digits = 4 };

    // Exact names; any other text is 0, any other value the empty name.
    static Service serviceFromName(const std::string& name);
    static std::string nameFromService(int service);

    struct User {
        virtual std::string toString() const;
        virtual ~User() = default;

        std::string userId;
        std::string userName;
        std::string name;
        std::string profileImageURL;
        std::map<std::string, std::string> customParams;
    };

    struct Response {
        virtual ~Response() = default;
        virtual std::string toString() const;

        // 0 cancelled, 1 succeeded, 2 failed.
        int result = 0;
        Service service = Service(0);
        int socialNetworkReturnCode = -32767;
        std::string socialNetworkMessage;
    };

    struct GetUserProfileResponse : Response {
        std::string toString() const override;

        User user;
        std::string accessToken;
        std::string appId;
    };

    struct SharingResponse : Response {
        std::string toString() const override;

        std::string sharedPostId;
    };

    struct GetFriendsResponse : Response {
        std::string toString() const override;

        std::vector<User> friends;
        std::string nextPage;
    };

    struct SharingRequest {
        virtual ~SharingRequest() = default;

        // 0 a link or status post, 1 a video, 2 a score.
        int sharingType = 0;
        std::string title;
        std::string text;
        std::string imageURL;
        std::string url;
    };

    struct GetFriendsRequest {
        // 0 ids only, 1 ids and names.
        int friendsType = 0;
        std::string pagination;
    };

    struct AppRequest {
        int interactionMode = 0;
        std::vector<std::string> userIds;
        std::string title;
        std::string message;
        std::map<std::string, std::string> customParams;
    };

    struct AppInviteRequest {
        std::string appLinkUrl;
        std::string previewImageUrl;
    };

    // Filled by a service that recognises an app link: type 1 a link to a video, 0 anything else.
    struct AppLinkData {
        int type = 0;
        std::string value;
    };

    using LoginCallback = std::function<void(bool success, const std::string& userId)>;

    static Social& getInstance();

    virtual ~Social();
    Social(const Social&) = delete;
    Social& operator=(const Social&) = delete;

    virtual void configure(const std::vector<Service>& services);
    virtual size_t getNumOfServices();
    virtual std::vector<Service> getServices();
    virtual void login(Service service, const LoginCallback& callback);
    virtual void logout(Service service);
    virtual bool isLoggedIn(Service service);
    virtual void share(const SharingRequest& request, Service service,
                       const std::function<void(const SharingResponse&)>& callback);
    virtual void getUserProfile(Service service, const std::function<void(const GetUserProfileResponse&)>& callback);
    virtual void getFriends(const GetFriendsRequest& request, Service service,
                            const std::function<void(const GetFriendsResponse&)>& callback);
    virtual void sendAppRequest(const AppRequest& request, Service service,
                                const std::function<void(const Response&)>& callback);
    virtual void sendAppInvite(const AppInviteRequest& request, Service service,
                               const std::function<void(const Response&)>& callback);
    // True when any service took the URL; every service sees it.
    virtual bool onOpenUrl(const std::string& url, AppLinkData* appLinkData, const std::string& sourceApplication);
    virtual void onActivate(bool active);
    virtual std::map<std::string, std::string> getParams();
    // The parameters every login hands to its service.
    virtual void setParams(const std::map<std::string, std::string>& params);

    class Impl;

private:
    Social();

    Impl* m_impl;
};

// Hands a URL the application was asked to open to the social services.
void handleOpenUrl(const std::string& url, const std::string& sourceApplication);

} // namespace nbx
