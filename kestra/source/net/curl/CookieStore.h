#pragma once

#include <curl/curl.h>

#include <cstdint>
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

    // What the cookie engine of one easy handle holds: the lines it was given or last gave back,
    // and the version of the jar they match (0: none known).
    struct Sync {
        uint64_t version = 0;
        Lines known;
    };

    // Turns on the handle's cookie engine and fills it with the jar, unless it holds the jar's
    // lines already.
    void load(CURL* easy, Sync& sync);
    // Takes back what the transfer changed since sync.known: new or altered lines, and known
    // cookies it no longer has. A cookie it left alone keeps whatever another transfer stored
    // meanwhile. sync.known becomes the transfer's lines.
    void absorb(CURL* easy, Sync& sync);
    // The stored cookies that a request of url would send, as lines of domain, "TRUE", path,
    // secure, expiry (empty for a session cookie), name and value.
    std::vector<std::string> linesForUrl(const std::string& url) const;

private:
    CookieStore() = default;

    mutable std::mutex m_mutex;
    Lines m_lines;
    // Counts the changes of m_lines.
    uint64_t m_version = 1;
};

} // namespace net::curl
