/*
 * Keeps one cookie jar for the process and syncs it with the cookie engines of curl's easy
 * handles. load copies the jar into a handle before a transfer and absorb merges the handle's
 * changes back afterwards, both under one mutex. The Sync given to both records the lines and the
 * jar version that the handle holds, so it has to stay with that handle. An absorb that alters the
 * jar raises the version, which tells load whether a handle is out of date. linesForUrl does its
 * own matching on the stored lines and needs no easy handle.
 */
#include "curl/CookieStore.h"

#include "lang/String.h"

#include <ctime>
#include <strings.h>

namespace net::curl {

namespace {

constexpr char HTTP_ONLY_PREFIX[] = "#HttpOnly_";
constexpr char ENGINE_ON[] = "Set-Cookie: on=; Expires=Thu, 01 Jan 1970 00:00:00 GMT";

// One line of curl's cookie list: domain, subdomains flag, path, secure, expiry, name, value.
struct Cookie {
    std::string domain;
    bool subdomains = false;
    std::string path;
    bool secure = false;
    long long expires = 0;
    std::string name;
    std::string value;
};

bool parse(const std::string& line, Cookie& cookie) {
    const std::vector<std::string> fields = lang::split(line, "\t");
    if (fields.size() < 7) return false;
    // curl puts this prefix before the domain of an HttpOnly cookie. It is cut off so that the key
    // and the domain match see the bare domain; sizeof counts the closing null, hence the minus
    // one.
    const size_t prefix = fields[0].rfind(HTTP_ONLY_PREFIX, 0) == 0 ? sizeof HTTP_ONLY_PREFIX - 1 : 0;
    cookie.domain = fields[0].substr(prefix);
    cookie.subdomains = fields[1] == "TRUE";
    cookie.path = fields[2];
    cookie.secure = fields[3] == "TRUE";
    cookie.expires = std::strtoll(fields[4].c_str(), nullptr, 10);
    cookie.name = fields[5];
    cookie.value = fields[6];
    return true;
}

bool expired(const Cookie& cookie) {
    // An expiry of 0 marks a session cookie, which does not expire here.
    return cookie.expires != 0 && cookie.expires <= std::time(nullptr);
}

bool domainMatches(const Cookie& cookie, const std::string& host) {
    const std::string domain =
        cookie.domain.substr(!cookie.domain.empty() && cookie.domain[0] == '.' ? 1 : 0);
    if (strcasecmp(domain.c_str(), host.c_str()) == 0) return true;
    if (!cookie.subdomains || host.size() <= domain.size()) return false;
    const size_t at = host.size() - domain.size();
    return host[at - 1] == '.' && strcasecmp(host.c_str() + at, domain.c_str()) == 0;
}

bool pathMatches(const std::string& cookiePath, const std::string& path) {
    if (cookiePath.empty()) return true;
    if (path.compare(0, cookiePath.size(), cookiePath) != 0) return false;
    // A prefix counts only up to a path border: /docs matches /docs and /docs/a but not /docsets,
    // where the next character is 's'.
    return path.size() == cookiePath.size() || cookiePath.back() == '/' || path[cookiePath.size()] == '/';
}

std::string urlPart(CURLU* url, CURLUPart part) {
    char* text = nullptr;
    if (curl_url_get(url, part, &text, 0) != CURLUE_OK) return {};
    std::string result(text);
    curl_free(text);
    return result;
}

// The cookie as a line of fields joined by tabs; a tab goes only after a non-empty start.
std::string describe(const Cookie& cookie) {
    const std::string fields[] = {cookie.domain,
                                  "TRUE",
                                  cookie.path,
                                  cookie.secure ? "TRUE" : "FALSE",
                                  cookie.expires ? lang::stringPrintf("%.0f", double(cookie.expires)) : "",
                                  cookie.name,
                                  cookie.value};
    std::string line;
    for (size_t i = 0; i < std::size(fields); ++i) {
        if (i > 0 && !line.empty()) line += '\t';
        line += fields[i];
    }
    return line;
}

} // namespace

CookieStore& CookieStore::instance() {
    // Never destroyed: transport threads may still finish transfers while statics go away.
    static CookieStore* store = new CookieStore;
    return *store;
}

void CookieStore::load(CURL* easy, Sync& sync) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A new Sync has version 0 and the jar starts at 1, so a fresh handle always gets past this
    // and has its engine turned on.
    if (sync.version == m_version) return;
    // Any cookie line turns the engine on, this one without storing anything. (Turned on through
    // a cookie file instead, the engine would leak the file list at each reset of the handle.)
    curl_easy_setopt(easy, CURLOPT_COOKIELIST, ENGINE_ON);
    // A handle that served before may hold cookies the jar has dropped since.
    curl_easy_setopt(easy, CURLOPT_COOKIELIST, "ALL");
    for (const auto& entry : m_lines)
        curl_easy_setopt(easy, CURLOPT_COOKIELIST, entry.second.c_str());
    // This copy is the baseline against which absorb tells the transfer's own changes from those
    // of others.
    sync.known = m_lines;
    sync.version = m_version;
}

void CookieStore::absorb(CURL* easy, Sync& sync) {
    curl_slist* list = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_COOKIELIST, &list) != CURLE_OK) return;
    Lines seen;
    std::lock_guard<std::mutex> lock(m_mutex);
    // Matching the jar before, the engine matches it after taking back its own changes.
    const bool matched = sync.version == m_version;
    bool changed = false;
    for (curl_slist* item = list; item; item = item->next) {
        Cookie cookie;
        if (!parse(item->data, cookie)) continue;
        Key key{cookie.domain, cookie.path, cookie.name};
        if (expired(cookie)) {
            changed |= m_lines.erase(key) > 0;
            continue;
        }
        const auto given = sync.known.find(key);
        // Only a line that differs from the one given is stored. If two handles got a=1 and one
        // has since stored a=2, the other still shows a=1, equal to its baseline, and leaves the
        // newer value alone.
        if (given == sync.known.end() || given->second != item->data) {
            std::string& stored = m_lines[key];
            changed |= stored != item->data;
            stored = item->data;
        }
        seen.emplace(std::move(key), item->data);
    }
    curl_slist_free_all(list);
    for (const auto& [key, line] : sync.known) {
        const auto stored = m_lines.find(key);
        // A cookie gone from the engine is dropped only while the jar still has the line the
        // handle was given; a line replaced meanwhile belongs to another transfer and stays.
        if (!seen.count(key) && stored != m_lines.end() && stored->second == line) {
            m_lines.erase(stored);
            changed = true;
        }
    }
    if (changed) ++m_version;
    sync.known = std::move(seen);
    // Loaded at version 5 with the jar still at 5, a handle that changes something moves to 6
    // along with it and skips the next load. If another transfer had raised the jar first, the
    // handle lacks that change, and 0 forces a full reload.
    sync.version = matched ? m_version : 0;
}

std::vector<std::string> CookieStore::linesForUrl(const std::string& url) const {
    std::vector<std::string> lines;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // An empty jar saves parsing the URL. The lock is not held while parsing, so the loop
        // below takes it again and reads the jar as it is then.
        if (m_lines.empty()) return lines;
    }
    CURLU* parsed = curl_url();
    if (!parsed) return lines;
    if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        const std::string host = urlPart(parsed, CURLUPART_HOST);
        const std::string urlPath = urlPart(parsed, CURLUPART_PATH);
        const std::string path = urlPath.empty() ? std::string(1, '/') : urlPath;
        const bool secure = strcasecmp(urlPart(parsed, CURLUPART_SCHEME).c_str(), "https") == 0;
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& entry : m_lines) {
            Cookie cookie;
            if (!parse(entry.second, cookie) || expired(cookie)) continue;
            if ((cookie.secure && !secure) || !domainMatches(cookie, host) || !pathMatches(cookie.path, path))
                continue;
            lines.push_back(describe(cookie));
        }
    }
    curl_url_cleanup(parsed);
    return lines;
}

} // namespace net::curl
