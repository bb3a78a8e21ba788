/*
 * Sets out the records and the abstract service through which the social facade talks to each
 * network. A caller passes a record derived from SocialServiceRequest to startRequest, and the
 * answer comes back through the completion as a SocialServiceResponse holding a SocialResult or an
 * error. Neither base carries a kind field, so the receiver has to recover the concrete type
 * itself, for instance with a dynamic cast. Optional members keep an absent value apart from an
 * empty one.
 */
#pragma once

#include "io/URI.h"
#include "veltra/social/Social.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nbx {

// An address that passed the URL check; none stands for text that is no URL.
using SocialUrl = std::optional<io::URI>;

// A service error: the domain is the service's name (the requested name for the manager's own).
struct SocialError {
    enum Code {
        NoService = 2000,
        Cancelled = 2001,
        NotLoggedIn = 2002,
        UnsupportedRequest = 2003,
        FriendsFailed = 2004,
        PublishPermission = 2005,
        NoAnswer = 2006,
    };

    std::string domain;
    // A plain int rather than Code, so it can also hold a value outside the enumeration.
    int code = 0;
    std::string message;
};

// The virtual destructor makes the type polymorphic, which dynamic casts need, and lets a derived
// record be deleted through this base.
struct SocialServiceRequest {
    virtual ~SocialServiceRequest() = default;
};

// Has no fields: the type alone says what is asked.
struct SocialGetUserProfileRequest : SocialServiceRequest {};

struct SocialSharingRequest : SocialServiceRequest {
    int sharingType = 0;
    std::optional<std::string> title;
    std::optional<std::string> text;
    // None covers both a missing address and text that failed the check; the two can't be told
    // apart here.
    SocialUrl imageURL;
    SocialUrl url;
    std::map<std::string, std::string> serviceMentions;
};

struct SocialGetFriendsRequest : SocialServiceRequest {
    int friendsType = 0;
    std::optional<std::string> pagination;
};

struct SocialAppRequest : SocialServiceRequest {
    int interactionMode = 0;
    std::vector<std::string> userIds;
    std::string title;
    std::string message;
    std::optional<std::map<std::string, std::string>> customParams;
};

struct SocialAppInviteRequest : SocialServiceRequest {
    SocialUrl appLinkUrl;
    SocialUrl previewImageUrl;
};

struct SocialResult {
    virtual ~SocialResult() = default;
};

// Absent fields leave the facade's values as they were.
struct SocialUser : SocialResult {
    std::optional<std::string> userId;
    std::optional<std::string> userName;
    std::optional<std::string> name;
    std::optional<std::string> profileImageURL;
    // Not optional, so an empty map is the only way to say there are none.
    std::map<std::string, std::string> customParams;
};

struct SocialUserProfile : SocialUser {
    std::optional<std::string> accessToken;
    std::optional<std::string> appId;
};

struct SocialSharingResult : SocialResult {
    std::optional<std::string> sharedPostId;
};

struct SocialGetFriendsResult : SocialResult {
    // Held by value: a SocialUserProfile put in here is sliced to its SocialUser part and loses
    // accessToken and appId.
    std::vector<SocialUser> friends;
    std::optional<std::string> nextPage;
};

struct SocialAppRequestResult : SocialResult {
    bool canceled = false;
};

struct SocialServiceResponse {
    std::string serviceName;
    // May be null, so test it before use. Copies of the response share this one object.
    std::shared_ptr<SocialResult> result;
    std::optional<SocialError> error;
    int64_t socialNetworkReturnCode = 0;
    std::optional<std::string> socialNetworkMessage;
};

// Components are fractions of 1, so a byte value is divided by 255: 152 becomes about 0.596. The
// defaults give opaque black.
struct SocialColor {
    float red = 0, green = 0, blue = 0, alpha = 1;
};

// What every social service does. A service may complete on a thread of its own.
class BaseSocialService {
public:
    using LoginCompletion = std::function<void(const std::optional<std::string>& userId,
                                               const std::optional<SocialError>& error)>;
    using RequestCompletion = std::function<void(const SocialServiceResponse& response)>;
    using AccountCompletion = std::function<void(const std::vector<std::string>& accounts, bool granted,
                                                 const std::optional<SocialError>& error)>;

    virtual ~BaseSocialService() = default;

    virtual bool onOpenUrl(const SocialUrl& url, Social::AppLinkData* appLinkData,
                           const std::string& sourceApplication) = 0;
    virtual void onActivate(bool active) = 0;
    virtual bool isLoggedIn() = 0;
    virtual void loginWithParams(const std::map<std::string, std::string>& params,
                                 const LoginCompletion& completion) = 0;
    virtual void logout() = 0;
    virtual bool supportMultipleAccounts() { return false; }
    virtual bool isAccountAvailable() { return false; }
    // Neither network here keeps device accounts: the completion is never called.
    virtual void accessAccount(const AccountCompletion&) {}
    // The request is shared and const, so a service can keep it until a later answer, and several
    // services can be given the same one.
    virtual void startRequest(const std::shared_ptr<const SocialServiceRequest>& request,
                              const RequestCompletion& completion) = 0;
    virtual std::string serviceName() const = 0;
    virtual std::string displayName() const = 0;
    // The reference points into the service: it lasts only as long as the service and shows later
    // changes by setPreferredAccount.
    const std::string& preferredAccount() const { return m_preferredAccount; }
    void setPreferredAccount(const std::string& account) { m_preferredAccount = account; }
    virtual std::vector<std::string> cachedAccounts() const { return {}; }
    virtual SocialColor brandColor() const { return {}; }

private:
    std::string m_preferredAccount;
};

} // namespace nbx
