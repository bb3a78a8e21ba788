#pragma once

#include "net/HttpResponse.h"

#include <string>

namespace net {

// The most redirects one request follows.
constexpr int MAX_REDIRECTS = 16;

// What a request may take along when an answer sends it from one address to another.
enum class RedirectRule {
    // Same scheme, host and port: the request goes on as it was made.
    KEEP_HEADERS,
    // Another origin: none of the header lines the caller set go along, its credentials among them.
    DROP_HEADERS,
    // From https to http, to a scheme other than http and https, or to no readable address.
    REFUSE,
};

RedirectRule redirectRule(const std::string& from, const std::string& to);

// The failure of a redirect that redirectRule refuses. Names the origin it led to, never its path or
// query, which may carry tokens.
std::string refusedRedirectText(const std::string& to);
// The failure of a chain longer than MAX_REDIRECTS.
std::string tooManyRedirectsText();

// The absolute address a 301, 302, 303, 307 or 308 answer sends its request to, its Location
// resolved against response.url; empty for any other answer.
std::string redirectTarget(const HttpResponse& response);

bool isRedirectStatus(long status);

} // namespace net
