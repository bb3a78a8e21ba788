#pragma once

#include <curl/curl.h>

#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

namespace net::curl {

// The process-wide cookie jar. curl's cookie engine parses, matches and sends the cookies of each
// transfer; the jar keeps the engine's lines between transfers, so every transfer of every
// session sees the cookies of all earlier answers.
class CookieStore {
public:
    // Domain, path and name: what makes two cookies the same cookie.
    using Key = std::tuple<std::string, std::string, std::string>;

    static CookieStore& instance();

    // Each cookie's line in curl's cookie-file form.
    using Lines = std::map<Key, std::string>;

    // Turns on the transfer's cookie engine and fills it; returns the lines it was given.
    Lines load(CURL* easy);
    // Takes back what the transfer changed since known (the lines it was given or last gave back):
    // new or altered lines, and known cookies it no longer has. A cookie it left alone keeps
    // whatever another transfer stored meanwhile. known becomes the transfer's lines.
    void absorb(CURL* easy, Lines& known);
    // The stored cookies that a request of url would send, as lines of domain, "TRUE", path,
    // secure, expiry (empty for a session cookie), name and value.
    std::vector<std::string> linesForUrl(const std::string& url) const;

private:
    CookieStore() = default;

    mutable std::mutex m_mutex;
    Lines m_lines;
};

} // namespace net::curl
