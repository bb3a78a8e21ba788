/*
 * Small free helpers for time stamps, numbers, sharing links and URL parameters. They keep no
 * state apart from sharingBaseUrl, and input that does not fit gives a neutral result such as
 * false, 0 or an empty text.
 */
#include "glimmo/channel/ChannelUtils.h"

#include "glimmo/channel/VideoInfo.h"
#include "lang/String.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>

namespace glimmotv {

// Read on each call of getVideoSharingUrl, so a change takes effect at once. A new value must end
// in "/".
std::string sharingBaseUrl = ORBISK_CHANNEL_CLOUD_BASE "channel/1.2.1/social/metadata/";

std::string timestampToString(long seconds) {
    return lang::toString(seconds);
}

long stringToLong(const std::string& text) {
    // strtol reads as atol does and saturates where atol would overflow.
    return std::strtol(text.c_str(), nullptr, 10);
}

// Clamps where long is wider than int: "5000000000" gives INT_MAX. A text without a leading number
// gives 0.
int stringToInt(const std::string& text) {
    const long value = stringToLong(text);
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

// Compares calendar days in the device's time zone, so the day changes at local midnight, not
// after 24 hours.
bool isSameDay(long a, long b) {
    const time_t ta = a;
    const time_t tb = b;
    std::tm da{};
    std::tm db{};
    if (!localtime_r(&ta, &da) || !localtime_r(&tb, &db)) return false;
    return da.tm_mday == db.tm_mday && da.tm_mon == db.tm_mon && da.tm_year == db.tm_year;
}

std::string getVideoSharingUrl(const std::string& groupId, const VideoInfo& video) {
    return sharingBaseUrl + "glimmotv/video/" + video.id + "/group/" + groupId;
}

// The parameters must come without a leading "?" or "&", which is chosen here.
void appendVideoUrlParameters(VideoInfo& video, const std::string& parameters) {
    video.contentUrl += video.contentUrl.find('?') == std::string::npos ? "?" : "&";
    video.contentUrl += parameters;
}

// Adds to the map without clearing it; a repeated key keeps its last value.
void getUrlParameters(const std::string& url, std::map<std::string, std::string>& parameters) {
    const std::vector<std::string> halves = lang::split(url, "?");
    if (halves.size() != 2) return;
    for (const std::string& part : lang::split(halves[1], "&")) {
        const std::vector<std::string> pair = lang::split(part, "=");
        if (pair.size() == 2) parameters[pair[0]] = pair[1];
    }
}

// Reaches from the first prefix to the last end character: "a(b)c)" with "(" and ')' gives "b)c".
std::string getStringBetween(const std::string& text, const std::string& prefix, char end) {
    if (text.size() < prefix.size()) return "";
    const size_t start = text.find(prefix);
    if (start == std::string::npos) return "";
    const size_t from = start + prefix.size();
    const size_t last = text.rfind(end);
    if (last == std::string::npos || last < from) return "";
    return text.substr(from, last - from);
}

void replaceAll(std::string& text, const std::string& search, const std::string& replacement) {
    // An empty search text matches everywhere and would never move done forward, so the loop would
    // not end.
    if (search.empty()) return;
    // Built into a new text: erasing and inserting in place is quadratic in the number of matches.
    std::string result;
    size_t done = 0;
    for (size_t found = text.find(search); found != std::string::npos; found = text.find(search, done)) {
        result.append(text, done, found - done);
        result += replacement;
        done = found + search.size();
    }
    if (done == 0) return;
    result.append(text, done, std::string::npos);
    text.swap(result);
}

} // namespace glimmotv
