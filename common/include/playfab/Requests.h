/*
 * Supplies the paths and JSON bodies that Client's post, call and postAsync take as their first
 * two arguments. Because bodies are plain text, a caller's string must go through jsonText before
 * it stands between quotation marks: a"b has to become a\"b, or the quote would end the string
 * early.
 */
#pragma once

#include <string>
#include <utility>
#include <vector>

// The backend's paths and the request bodies, built as plain text from fixed templates.
namespace playfab {

namespace path {
// Each path starts with a slash, so the base URL before it needs none at its end.
inline constexpr const char* LOGIN_WITH_CUSTOM_ID = "/Client/LoginWithCustomID";
inline constexpr const char* LOGIN_WITH_FACEBOOK = "/Client/LoginWithFacebook";
inline constexpr const char* LINK_FACEBOOK = "/Client/LinkFacebookAccount";
inline constexpr const char* UNLINK_FACEBOOK = "/Client/UnlinkFacebookAccount";
inline constexpr const char* UPDATE_DISPLAY_NAME = "/Client/UpdateUserTitleDisplayName";
inline constexpr const char* GET_LEADERBOARD = "/Client/GetLeaderboard";
inline constexpr const char* GET_LEADERBOARD_AROUND_PLAYER = "/Client/GetLeaderboardAroundPlayer";
inline constexpr const char* GET_FRIEND_LEADERBOARD = "/Client/GetFriendLeaderboard";
inline constexpr const char* GET_FRIEND_LEADERBOARD_AROUND_PLAYER = "/Client/GetFriendLeaderboardAroundPlayer";
inline constexpr const char* EXECUTE_CLOUD_SCRIPT = "/Client/ExecuteCloudScript";
inline constexpr const char* GET_PLAYER_STATISTICS = "/Client/GetPlayerStatistics";
inline constexpr const char* GET_USER_DATA = "/Client/GetUserData";
inline constexpr const char* UPDATE_USER_DATA = "/Client/UpdateUserData";
inline constexpr const char* GET_FRIENDS_LIST = "/Client/GetFriendsList";
inline constexpr const char* GET_ACCOUNT_INFO = "/Client/GetAccountInfo";
} // namespace path

// The text as it stands inside a JSON string: quotation mark, backslash and control characters
// escaped, bytes that are not UTF-8 written as U+FFFD.
std::string jsonText(const std::string& text);

// The service's own field is CreateAccount, the opposite sense: noCreate true corresponds to false
// there.
std::string customIdLoginBody(const std::string& titleId, const std::string& customId, bool noCreate);
std::string facebookLoginBody(const std::string& titleId, const std::string& accessToken);
std::string linkFacebookBody(const std::string& titleId, const std::string& accessToken);
std::string displayNameBody(const std::string& displayName);

std::string boardPageBody(const std::string& statisticName, int startPosition, int maxResultsCount);
// The answer is read by readSizeAndPosition from "FunctionResult", the member in which a cloud
// script call returns its value.
std::string sizeAndPositionBody(const std::string& leaderboardId);
std::string statisticsBody(const std::string& statisticName);
std::string scoreSubmitBody(const std::string& leaderboardId, int index, int score, bool weekend);

// Give readUserData the same keys, since it looks each of them up in the reply.
std::string userDataReadBody(const std::vector<std::string>& keys);
// A vector, unlike a map, can hold a key twice, so the caller should keep keys distinct.
std::string userDataWriteBody(const std::vector<std::pair<std::string, std::string>>& pairs);
std::string keysToRemoveBody(const std::vector<std::string>& keys);

std::string friendsListBody();
// Covers one player, so several friends need one request each.
std::string accountInfoBody(const std::string& playFabId);

} // namespace playfab
