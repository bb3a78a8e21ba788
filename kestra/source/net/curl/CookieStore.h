#pragma once

#include <curl/curl.h>

#include <map>
#include <mutex>
#include <set>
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

    // Turns on the transfer's cookie engine and fills it; returns the keys it was given.
    std::set<Key> load(CURL* easy);
    // Takes back the transfer's cookies; a loaded cookie the transfer no longer has was deleted.
    void absorb(CURL* easy, const std::set<Key>& loaded);
    // The stored cookies that a request of url would send, as lines of domain, "TRUE", path,
    // secure, expiry (empty for a session cookie), name and value.
    std::vector<std::string> linesForUrl(const std::string& url) const;

private:
    CookieStore() = default;

    mutable std::mutex m_mutex;
    std::map<Key, std::string> m_lines;
};

} // namespace net::curl
