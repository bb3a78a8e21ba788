#pragma once

#include <map>
#include <string>

namespace glimmotv {

struct VideoInfo;

// Where video sharing addresses start; the core replaces it with the configured group's address.
// Main thread only.
extern std::string sharingBaseUrl;

// "%ld" of the Unix seconds.
std::string timestampToString(long seconds);
// As atol and atoi read: leading blanks and a sign, digits up to the first other byte, 0 without any.
// Values beyond the type's range are clamped.
long stringToLong(const std::string& text);
int stringToInt(const std::string& text);
// Both times fall on one local calendar day.
bool isSameDay(long a, long b);

// sharingBaseUrl + "glimmotv/video/<id>/group/<group>".
std::string getVideoSharingUrl(const std::string& groupId, const VideoInfo& video);
// Appends the parameter text to the video's content address after "?" or "&".
void appendVideoUrlParameters(VideoInfo& video, const std::string& parameters);
// The name=value parts of an address with exactly one "?"; other addresses leave the map as it was.
// Nothing is decoded.
void getUrlParameters(const std::string& url, std::map<std::string, std::string>& parameters);
// The text after the first occurrence of the prefix up to the last occurrence of the end character;
// empty when either is missing or the end character only comes before the prefix's end.
std::string getStringBetween(const std::string& text, const std::string& prefix, char end);
// Every occurrence of search, left to right; a replacement is never searched again. An empty search
// changes nothing.
void replaceAll(std::string& text, const std::string& search, const std::string& replacement);

} // namespace glimmotv
