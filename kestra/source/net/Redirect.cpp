/*
 * Decides where a redirect answer leads and whether it may be followed. redirectTarget turns the
 * Location field into an absolute URL; redirectRule compares the origins of both ends and refuses
 * the hop, or lets it go on with or without the caller's headers. The two text functions word the
 * failures. Addresses are parsed by curl's URL API, and one it cannot read becomes an empty origin
 * or an empty string.
 */
#include "net/Redirect.h"

#include "lang/String.h"

#include <curl/curl.h>

#include <memory>
#include <strings.h>

namespace net {

namespace {

struct UrlCleanup {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using Url = std::unique_ptr<CURLU, UrlCleanup>;

// Lower case makes origins compare without regard to case; a part the URL lacks gives an empty
// string.
std::string part(CURLU* url, CURLUPart which, unsigned flags = 0) {
    char* text = nullptr;
    if (curl_url_get(url, which, &text, flags) != CURLUE_OK || !text) return "";
    std::string value = lang::toLower(text);
    curl_free(text);
    return value;
}

struct Origin {
    std::string scheme, host, port;
    bool operator==(const Origin&) const = default;
};

// Empty when the text is no absolute URL.
Origin originOf(const std::string& address) {
    Url url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, address.c_str(), 0) != CURLUE_OK) return {};
    // The scheme's default port fills in for a missing one, so https with port 443 written out
    // equals https without a port.
    return {part(url.get(), CURLUPART_SCHEME), part(url.get(), CURLUPART_HOST),
            part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT)};
}

bool isWebScheme(const std::string& scheme) {
    return scheme == "http" || scheme == "https";
}

std::string locationOf(const HttpResponse& response) {
    static const std::string name = "location:";
    for (const std::string& line : response.headers)
        if (line.size() > name.size() && strncasecmp(line.c_str(), name.c_str(), name.size()) == 0)
            return lang::trim(line.substr(name.size()));
    return "";
}

} // namespace

bool isRedirectStatus(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

RedirectRule redirectRule(const std::string& from, const std::string& to) {
    const Origin source = originOf(from), target = originOf(to);
    if (!isWebScheme(target.scheme) || target.host.empty()) return RedirectRule::REFUSE;
    if (source.scheme == "https" && target.scheme != "https") return RedirectRule::REFUSE;
    // Going from http to https on the same host changes scheme and port, so it is followed but
    // drops the headers. An unreadable source never equals a valid target and drops them too.
    return source == target ? RedirectRule::KEEP_HEADERS : RedirectRule::DROP_HEADERS;
}

std::string refusedRedirectText(const std::string& to) {
    // Needs only the target: redirectRule refuses an http address with a host just when the source
    // was https.
    const Origin target = originOf(to);
    if (target.scheme == "http" && !target.host.empty())
        return "Redirect to http://" + target.host + ":" + target.port +
               " refused: an https request is never sent on over http";
    return "Redirect to " +
           (target.scheme.empty() ? std::string("an unreadable address") : target.scheme + ":") +
           " refused: only http and https addresses are followed";
}

std::string tooManyRedirectsText() {
    return "Maximum (" + std::to_string(MAX_REDIRECTS) + ") redirects followed";
}

std::string redirectTarget(const HttpResponse& response) {
    if (!isRedirectStatus(response.status)) return "";
    const std::string location = locationOf(response);
    Url url(curl_url());
    // Setting a second URL on the same handle resolves it against the first: from path /a/b, a
    // Location of "c" leads to /a/c.
    if (location.empty() || !url ||
        curl_url_set(url.get(), CURLUPART_URL, response.url.c_str(), 0) != CURLUE_OK ||
        curl_url_set(url.get(), CURLUPART_URL, location.c_str(), 0) != CURLUE_OK)
        return "";
    char* text = nullptr;
    if (curl_url_get(url.get(), CURLUPART_URL, &text, 0) != CURLUE_OK || !text) return "";
    std::string target = text;
    curl_free(text);
    return target;
}

} // namespace net
