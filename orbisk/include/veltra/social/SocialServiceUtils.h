#pragma once

#include "veltra/social/BaseSocialService.h"
#include "veltra/social/Social.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace nbx::ui {
class ViewController;
}

namespace nbx {

// Conversions between the facade's values and the services' requests and responses. Text is cut at
// its first zero byte, as the platform's strings are.
class SocialServiceUtils {
public:
    static std::string convertString(const std::string& text);
    static std::vector<std::string> convertServices(const std::vector<std::string>& services);
    static std::vector<std::string> convertStringVector(const std::vector<std::string>& texts);
    static std::map<std::string, std::string> convertStringMap(const std::map<std::string, std::string>& map);
    // None for text that is no URL: empty, blanks, control or non-ASCII bytes, broken escapes.
    static SocialUrl convertUrl(const std::string& text);

    static std::shared_ptr<SocialSharingRequest> convertSharingRequest(const Social::SharingRequest& request);
    static std::shared_ptr<SocialGetFriendsRequest> convertGetFriendsRequest(const Social::GetFriendsRequest& request);
    static std::shared_ptr<SocialAppRequest> convertAppRequest(const Social::AppRequest& request);
    static std::shared_ptr<SocialAppInviteRequest> convertAppInviteRequest(const Social::AppInviteRequest& request);

    static void convertSocialServiceResponse(const SocialServiceResponse& from, Social::Response& to);
    static void convertSocialUserProfile(const SocialUserProfile* from, Social::GetUserProfileResponse* to);
    static void convertSocialSharingResult(const SocialSharingResult* from, Social::SharingResponse* to);
    static void convertSocialGetFriendsResult(const SocialGetFriendsResult* from, Social::GetFriendsResponse* to);
    static void convertSocialUser(const SocialUser& from, Social::User& to);

    // The top screen of the native screen stack.
    static ui::ViewController& topViewController();
    // Pairs of "key=value" pieces joined by "&", values percent-decoded; other pieces dropped.
    static std::map<std::string, std::string> parseURLQueryString(const std::string& query);

    static SocialColor disabledGray();
    static SocialColor textGray();
    static SocialColor borderGray();
};

} // namespace nbx
