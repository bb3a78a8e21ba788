/*
 * Builds the JSON request bodies for the PlayFab calls as plain text. The body functions join
 * fixed fragments with caller strings, and those strings go through quoted and so through
 * jsonText, which repairs the UTF-8 and escapes them. A new body must do the same, because a raw
 * quote or backslash in a name would break the JSON around it.
 */
#include "playfab/Requests.h"

#include "lang/UTFConverter.h"

#include <cstdio>

namespace playfab {

namespace {

// Adds the surrounding quotes, so the fragments next to a call must not contain them.
std::string quoted(const std::string& text) {
    return std::string("\"").append(jsonText(text)).append("\"");
}

// "a","b" for the list a, b.
std::string quotedList(const std::vector<std::string>& items) {
    std::string text;
    for (size_t i = 0; i < items.size(); ++i) {
        // The comma goes before each item but the first, so an empty list gives empty text and the
        // callers' brackets close as [].
        if (i) text += ',';
        text += quoted(items[i]);
    }
    return text;
}

} // namespace

std::string jsonText(const std::string& text) {
    const std::string clean = lang::toWellFormedUTF8(text);
    std::string out;
    // Only a lower bound, since escapes make the text longer.
    out.reserve(clean.size());
    for (const char c : clean) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
                out += escape;
            } else {
                out += c;
            }
        }
    }
    return out;
}

// CreateAccount is sent as a quoted string, not a JSON boolean, and noCreate is inverted: true
// sends "false".
std::string customIdLoginBody(const std::string& titleId, const std::string& customId, bool noCreate) {
    return "{\"TitleId\": " + quoted(titleId) + ",\"CustomId\":" + quoted(customId) + ",\"CreateAccount\": \"" +
           (noCreate ? "false" : "true") + "\"}";
}

std::string facebookLoginBody(const std::string& titleId, const std::string& accessToken) {
    return "{\"TitleId\": " + quoted(titleId) + ",\"AccessToken\":" + quoted(accessToken) +
           ",\"CreateAccount\": \"false\"}";
}

std::string linkFacebookBody(const std::string& titleId, const std::string& accessToken) {
    return "{\"TitleId\": " + quoted(titleId) + ",\"AccessToken\":" + quoted(accessToken) + "}";
}

std::string displayNameBody(const std::string& displayName) {
    return "{\"DisplayName\": " + quoted(displayName) + "}";
}

std::string boardPageBody(const std::string& statisticName, int startPosition, int maxResultsCount) {
    return "{\"StatisticName\":" + quoted(statisticName) + ", \"StartPosition\":" + std::to_string(startPosition) +
           ",\"MaxResultsCount\":" + std::to_string(maxResultsCount) + "}";
}

std::string sizeAndPositionBody(const std::string& leaderboardId) {
    return "{\"FunctionName\": \"GetLeaderboardSizeAndPosition\", \"FunctionParameter\":{\"leaderboardId\":" +
           quoted(leaderboardId) + "},\"RevisionSelection\":\"Live\",\"GeneratePlayStreamEvent\":true}";
}

std::string statisticsBody(const std::string& statisticName) {
    return "{\"StatisticNames\":[" + quoted(statisticName) + "]}";
}

// index and score travel as quoted strings while weekend is a bare boolean, so index 2 and score
// 50 give "index":"2","score":"50".
std::string scoreSubmitBody(const std::string& leaderboardId, int index, int score, bool weekend) {
    return "{\"FunctionName\": \"UpdateLeaderboardScore\", \"FunctionParameter\":{\"leaderboardId\":" +
           quoted(leaderboardId) + ",\"index\":\"" + std::to_string(index) + "\",\"score\":\"" +
           std::to_string(score) + "\",\"weekend\":" + (weekend ? "true" : "false") +
           "},\"RevisionSelection\":\"Live\",\"GeneratePlayStreamEvent\":true}";
}

std::string userDataReadBody(const std::vector<std::string>& keys) {
    return "{\"Keys\":[" + quotedList(keys) + "]}";
}

// Pairs are written in the given order and duplicates are not merged, so keys should be unique.
// Values are written as strings, even when they hold numbers or JSON.
std::string userDataWriteBody(const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::string text = "{\"Data\":{";
    for (size_t i = 0; i < pairs.size(); ++i) {
        if (i) text += ',';
        text.append(quoted(pairs[i].first)).append(":").append(quoted(pairs[i].second));
    }
    return text + "},\"Permission\":\"Public\"}";
}

std::string keysToRemoveBody(const std::vector<std::string>& keys) {
    return "{\"KeysToRemove\":[" + quotedList(keys) + "]}";
}

std::string friendsListBody() {
    return "{\"IncludeSteamFriends\": false}";
}

std::string accountInfoBody(const std::string& playFabId) {
    return "{\"PlayFabId\": " + quoted(playFabId) + "}";
}

} // namespace playfab
