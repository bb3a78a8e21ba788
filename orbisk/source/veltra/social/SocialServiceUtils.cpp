/*
 * Converts between the public social types and those the services use, in both directions. On the
 * way in, strings are cut at their first zero byte, and addresses are checked character by
 * character before a URI is built. On the way out, optional fields are copied only when present,
 * so the target keeps its defaults for the rest. The functions keep no state of their own; the
 * file also supplies the top screen, a query-string parser and some gray tones.
 */
#include "veltra/social/SocialServiceUtils.h"

#include "lang/UTFConverter.h"
#include "lang/String.h"
#include "veltra/ui/ScreenStack.h"

#include <cstring>

namespace nbx {

namespace {

// Returns 0 to 15, with 'a' and 'A' both giving 10, or -1 for other characters, which convertUrl
// tests with "< 0".
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The characters an address may hold as they stand; the rest must be escaped.
bool urlCharacter(char c) {
    // Bytes of 0x80 and above are refused whether char is signed or not: they are either negative
    // or at least 0x7f. Refusing zero here also matters for strchr, which would otherwise find the
    // terminator and report a match.
    if (c <= 0x20 || c >= 0x7f) return false;
    return std::strchr("\"<>\\^`{|}", c) == nullptr;
}

// Keeps "not given" apart from a given text, so that a service can test the optional instead of
// comparing strings.
std::optional<std::string> unlessEmpty(const std::string& text) {
    if (text.empty()) return std::nullopt;
    return SocialServiceUtils::convertString(text);
}

SocialColor gray(int level) {
    const float value = static_cast<float>(level) / 255.0f;
    return {value, value, value, 1.0f};
}

} // namespace

// Without a zero byte find returns npos, and substr then copies the whole text. The five
// characters "ab", zero, "cd" become "ab".
std::string SocialServiceUtils::convertString(const std::string& text) {
    return text.substr(0, text.find('\0'));
}

std::vector<std::string> SocialServiceUtils::convertServices(const std::vector<std::string>& services) {
    return convertStringVector(services);
}

std::vector<std::string> SocialServiceUtils::convertStringVector(const std::vector<std::string>& texts) {
    std::vector<std::string> out;
    out.reserve(texts.size());
    for (const auto& text : texts) out.push_back(convertString(text));
    return out;
}

std::map<std::string, std::string> SocialServiceUtils::convertStringMap(
    const std::map<std::string, std::string>& map) {
    std::map<std::string, std::string> out;
    // Keys that become equal after the cut collapse into one entry, and the later one in map order
    // wins.
    for (const auto& [key, value] : map) out[convertString(key)] = convertString(value);
    return out;
}

// Gives an empty optional for an empty or malformed address instead of trying to repair it, so a
// raw space or a non-ASCII letter must already be escaped.
SocialUrl SocialServiceUtils::convertUrl(const std::string& text) {
    const std::string cut = convertString(text);
    if (cut.empty()) return std::nullopt;
    for (size_t i = 0; i < cut.size(); ++i) {
        if (!urlCharacter(cut[i])) return std::nullopt;
        // The length test comes first so that the two digits are never read past the end. In "a%2"
        // the sign is at index 1 and 1 + 2 reaches the size 3, so it is refused; "a%20" has size 4
        // and passes.
        if (cut[i] == '%' && (i + 2 >= cut.size() || hexValue(cut[i + 1]) < 0 || hexValue(cut[i + 2]) < 0))
            return std::nullopt;
    }
    // A second "#" makes the fragment itself invalid.
    const size_t hash = cut.find('#');
    if (hash != std::string::npos && cut.find('#', hash + 1) != std::string::npos) return std::nullopt;
    return io::URI(cut);
}

// An address that fails the check leaves its field unset and the request still goes out, so the
// caller gets no error for it from here.
std::shared_ptr<SocialSharingRequest> SocialServiceUtils::convertSharingRequest(
    const Social::SharingRequest& request) {
    auto out = std::make_shared<SocialSharingRequest>();
    out->sharingType = request.sharingType;
    out->title = unlessEmpty(request.title);
    out->text = unlessEmpty(request.text);
    if (!request.url.empty()) out->url = convertUrl(request.url);
    if (!request.imageURL.empty()) out->imageURL = convertUrl(request.imageURL);
    return out;
}

std::shared_ptr<SocialGetFriendsRequest> SocialServiceUtils::convertGetFriendsRequest(
    const Social::GetFriendsRequest& request) {
    auto out = std::make_shared<SocialGetFriendsRequest>();
    out->friendsType = request.friendsType;
    out->pagination = unlessEmpty(request.pagination);
    return out;
}

// Unlike the sharing request, title and message are always set, even when empty; only customParams
// stays unset when there are none.
std::shared_ptr<SocialAppRequest> SocialServiceUtils::convertAppRequest(const Social::AppRequest& request) {
    auto out = std::make_shared<SocialAppRequest>();
    out->userIds = convertStringVector(request.userIds);
    out->title = convertString(request.title);
    out->message = convertString(request.message);
    out->interactionMode = request.interactionMode;
    if (!request.customParams.empty()) out->customParams = convertStringMap(request.customParams);
    return out;
}

std::shared_ptr<SocialAppInviteRequest> SocialServiceUtils::convertAppInviteRequest(
    const Social::AppInviteRequest& request) {
    auto out = std::make_shared<SocialAppInviteRequest>();
    // Converted without testing for empty, since convertUrl maps an empty address to an empty
    // optional itself.
    out->appLinkUrl = convertUrl(request.appLinkUrl);
    if (!request.previewImageUrl.empty()) out->previewImageUrl = convertUrl(request.previewImageUrl);
    return out;
}

// Writes 2 for an answer with an error and 1 otherwise; a fill step in Social.cpp may later change
// this to 0 for a cancelled dialog. The code and text of the error are not carried over, only the
// network's own message and return code.
void SocialServiceUtils::convertSocialServiceResponse(const SocialServiceResponse& from, Social::Response& to) {
    to.result = from.error ? 2 : 1;
    to.service = Social::serviceFromName(from.serviceName);
    to.socialNetworkMessage = from.socialNetworkMessage.value_or("");
    to.socialNetworkReturnCode = static_cast<int>(from.socialNetworkReturnCode);
}

// A null source is normal: callers pass the outcome of a dynamic_cast, which is null for failed
// answers without a result.
void SocialServiceUtils::convertSocialUserProfile(const SocialUserProfile* from, Social::GetUserProfileResponse* to) {
    if (!from || !to) return;
    convertSocialUser(*from, to->user);
    if (from->accessToken) to->accessToken = *from->accessToken;
    if (from->appId) to->appId = *from->appId;
}

void SocialServiceUtils::convertSocialSharingResult(const SocialSharingResult* from, Social::SharingResponse* to) {
    if (!from || !to) return;
    if (from->sharedPostId) to->sharedPostId = *from->sharedPostId;
}

void SocialServiceUtils::convertSocialGetFriendsResult(const SocialGetFriendsResult* from,
                                                       Social::GetFriendsResponse* to) {
    if (!from || !to) return;
    if (from->nextPage) to->nextPage = *from->nextPage;
    // Sized first so that each friend can be filled in place by index; both lists then correspond
    // entry by entry.
    to->friends.resize(from->friends.size());
    for (size_t i = 0; i < from->friends.size(); ++i) convertSocialUser(from->friends[i], to->friends[i]);
}

void SocialServiceUtils::convertSocialUser(const SocialUser& from, Social::User& to) {
    if (from.userId) to.userId = *from.userId;
    if (from.userName) to.userName = *from.userName;
    if (from.name) to.name = *from.name;
    if (from.profileImageURL) to.profileImageURL = *from.profileImageURL;
    // Merges into the target: equal keys are overwritten, and other keys already there remain.
    for (const auto& [key, value] : from.customParams) to.customParams[key] = value;
}

ui::ViewController& SocialServiceUtils::topViewController() {
    return ui::ScreenStack::main().top();
}

// Keeps only pieces with exactly one "=", so "a=1&b&c=2=3" yields just a with 1. Values are
// percent-decoded, and a pair whose value cannot be decoded is skipped; keys are stored as
// written. When a key repeats, the last usable pair wins.
std::map<std::string, std::string> SocialServiceUtils::parseURLQueryString(const std::string& query) {
    std::map<std::string, std::string> pairs;
    for (const std::string& piece : lang::split(convertString(query), "&")) {
        const size_t equals = piece.find('=');
        if (equals == std::string::npos || piece.find('=', equals + 1) != std::string::npos) continue;
        if (auto value = lang::percentDecodeUTF8(piece.substr(equals + 1))) pairs[piece.substr(0, equals)] = std::move(*value);
    }
    return pairs;
}

// The levels are on a scale of 0 to 255 and gray divides them down: 102 becomes 0.4 in red, green
// and blue, with alpha fixed at 1.
SocialColor SocialServiceUtils::disabledGray() { return gray(102); }
SocialColor SocialServiceUtils::textGray() { return gray(218); }
SocialColor SocialServiceUtils::borderGray() { return gray(113); }

} // namespace nbx
