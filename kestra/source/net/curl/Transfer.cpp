#include "curl/Transfer.h"

#include "curl/Transport.h"

#include "lang/Exception.h"
#include "lang/String.h"
#include "lang/Time.h"
#include "net/Redirect.h"

#include <cstring>
#include <strings.h>

namespace net::curl {

namespace {

// The platform's request time-out when a request names none.
constexpr int64_t DEFAULT_IDLE_TIMEOUT_MS = 60000;
constexpr char SET_COOKIE[] = "Set-Cookie:";
constexpr char LOCATION[] = "Location:";

std::string trimLine(const char* data, size_t size) {
    while (size > 0 && (data[size - 1] == '\r' || data[size - 1] == '\n'))
        --size;
    return std::string(data, size);
}

} // namespace

Transfer::Transfer(const Request& request, std::shared_ptr<Session> session, Transport& transport)
    : m_handle(session->take()), m_easy(m_handle.easy), m_session(std::move(session)), m_transport(transport),
      m_idleTimeoutMs(request.timeoutSeconds > 0 ? static_cast<int64_t>(request.timeoutSeconds * 1000.0 + 0.5)
                                                 : DEFAULT_IDLE_TIMEOUT_MS),
      m_deadlineAfterMs(request.deadlineSeconds > 0 ? static_cast<int64_t>(request.deadlineSeconds * 1000.0 + 0.5) : 0),
      m_deadlineMs(m_deadlineAfterMs > 0 ? lang::monotonicTimeMillis() + m_deadlineAfterMs : 0),
      m_followRedirects(request.followRedirects), m_head(request.method == "HEAD"),
      m_post(request.method == "POST") {
    curl_easy_setopt(m_easy, CURLOPT_PRIVATE, this);
    curl_easy_setopt(m_easy, CURLOPT_URL, request.url.c_str());
    // Only web URLs: a URL that came from outside must not reach other protocols.
    curl_easy_setopt(m_easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are followed here, hop by hop, so each hop's origin decides what goes along.
    curl_easy_setopt(m_easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(m_easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(m_easy, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(m_easy, CURLOPT_ERRORBUFFER, m_errorText);
    const std::string caFile = Transport::getCaFile();
    if (!caFile.empty()) curl_easy_setopt(m_easy, CURLOPT_CAINFO, caFile.c_str());

    if (request.method == "HEAD")
        curl_easy_setopt(m_easy, CURLOPT_NOBODY, 1L);
    else if (request.method == "POST")
        curl_easy_setopt(m_easy, CURLOPT_POST, 1L);
    else if (!request.method.empty() && request.method != "GET")
        curl_easy_setopt(m_easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    if (request.body) {
        curl_easy_setopt(m_easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
        curl_easy_setopt(m_easy, CURLOPT_COPYPOSTFIELDS, request.body->data());
    } else if (request.method == "POST") {
        // Without fields of its own, a POST would read its body from standard input.
        curl_easy_setopt(m_easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t{0});
        curl_easy_setopt(m_easy, CURLOPT_COPYPOSTFIELDS, "");
    }

    for (const auto& [name, value] : request.headers) {
        // curl drops "Name:" with nothing but blanks after it; "Name;" is its form for an empty value.
        const std::string trimmed = lang::trim(value);
        const std::string line = trimmed.empty() ? name + ";" : name + ": " + trimmed;
        m_requestHeaders = curl_slist_append(m_requestHeaders, line.c_str());
    }
    // Bodies go at once, without waiting for a "100 Continue".
    if (!request.header("Expect")) m_requestHeaders = curl_slist_append(m_requestHeaders, "Expect:");
    m_plainHeaders = curl_slist_append(m_plainHeaders, "Expect:");
    curl_easy_setopt(m_easy, CURLOPT_HTTPHEADER, m_requestHeaders);

    curl_easy_setopt(m_easy, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
    curl_easy_setopt(m_easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(m_easy, CURLOPT_WRITEFUNCTION, &Transfer::onBody);
    curl_easy_setopt(m_easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(m_easy, CURLOPT_XFERINFOFUNCTION, &Transfer::onProgress);
    curl_easy_setopt(m_easy, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(m_easy, CURLOPT_NOPROGRESS, 0L);
}

Transfer::~Transfer() {
    m_session->give(std::move(m_handle));
    curl_slist_free_all(m_requestHeaders);
    curl_slist_free_all(m_plainHeaders);
}

long Transfer::status() const {
    long code = 0;
    curl_easy_getinfo(m_easy, CURLINFO_RESPONSE_CODE, &code);
    return code;
}

std::string Transfer::url() const {
    char* url = nullptr;
    curl_easy_getinfo(m_easy, CURLINFO_EFFECTIVE_URL, &url);
    return url ? url : "";
}

uint64_t Transfer::expectedSize() const {
    curl_off_t size = -1;
    curl_easy_getinfo(m_easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &size);
    return size > 0 ? static_cast<uint64_t>(size) : 0;
}

void Transfer::join() {
    if (!m_handle.joined) curl_easy_setopt(m_easy, CURLOPT_SHARE, m_session->handle());
    m_handle.joined = true;
    CookieStore::instance().load(m_easy, m_handle.cookies);
}

// Only an answer that set cookies can have changed the handle's engine.
void Transfer::saveCookies() {
    if (!m_setCookies) return;
    m_setCookies = false;
    CookieStore::instance().absorb(m_easy, m_handle.cookies);
}

// curl resolves the target only once the answer has ended; its field tells as soon as it has come. A
// field with no value sends nowhere: the answer is final.
bool Transfer::isRedirect() const {
    if (!m_followRedirects || !isRedirectStatus(status())) return false;
    for (const std::string& line : m_headerLines)
        if (strncasecmp(line.c_str(), LOCATION, sizeof LOCATION - 1) == 0)
            return line.size() > sizeof LOCATION;
    return false;
}

bool Transfer::followRedirect(CURLcode& result) {
    if (m_cancelled || m_responseReported || !isRedirect()) return false;
    char* target = nullptr;
    curl_easy_getinfo(m_easy, CURLINFO_REDIRECT_URL, &target);
    const std::string to = target ? target : "";
    if (++m_redirects > MAX_REDIRECTS) {
        setErrorText(tooManyRedirectsText());
        result = CURLE_TOO_MANY_REDIRECTS;
        return false;
    }
    const RedirectRule rule = redirectRule(url(), to);
    if (rule == RedirectRule::REFUSE) {
        setErrorText(refusedRedirectText(to));
        result = CURLE_UNSUPPORTED_PROTOCOL;
        return false;
    }
    // Once another origin has been asked, the caller's fields stay behind for the rest of the chain.
    if (rule == RedirectRule::DROP_HEADERS) curl_easy_setopt(m_easy, CURLOPT_HTTPHEADER, m_plainHeaders);
    const long code = status();
    if ((code == 303 && !m_head) || (m_post && (code == 301 || code == 302))) {
        curl_easy_setopt(m_easy, CURLOPT_CUSTOMREQUEST, nullptr);
        curl_easy_setopt(m_easy, CURLOPT_HTTPGET, 1L);
        m_post = false;
    }
    curl_easy_setopt(m_easy, CURLOPT_URL, to.c_str());
    return true;
}

void Transfer::setErrorText(const std::string& text) {
    std::strncpy(m_errorText, text.c_str(), sizeof m_errorText - 1);
    m_errorText[sizeof m_errorText - 1] = '\0';
}

void Transfer::addHeaderLine(const std::string& line) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) return;
    const std::string name = line.substr(0, colon);
    const std::string value = lang::trim(line.substr(colon + 1));
    for (std::string& existing : m_headerLines)
        if (existing.size() > name.size() && existing[name.size()] == ':' &&
            strncasecmp(existing.c_str(), name.c_str(), name.size()) == 0) {
            existing += ", " + value;
            return;
        }
    m_headerLines.push_back(lang::stringPrintf("%s: %s", name.c_str(), value.c_str()));
}

size_t Transfer::onHeader(char* data, size_t size, size_t count, void* self) {
    auto* transfer = static_cast<Transfer*>(self);
    const size_t length = size * count;
    transfer->touch(lang::monotonicTimeMillis());
    const std::string line = trimLine(data, length);
    // Each status line starts an answer of its own: only the last one's fields count.
    if (line.rfind("HTTP/", 0) == 0)
        transfer->m_headerLines.clear();
    else if (!line.empty())
        transfer->addHeaderLine(line);
    if (strncasecmp(line.c_str(), SET_COOKIE, sizeof SET_COOKIE - 1) == 0) transfer->m_setCookies = true;
    return length;
}

size_t Transfer::onBody(char* data, size_t size, size_t count, void* self) {
    auto* transfer = static_cast<Transfer*>(self);
    const size_t length = size * count;
    transfer->touch(lang::monotonicTimeMillis());
    if (!transfer->m_responseReported) {
        // The body of an answer that is followed is nobody's.
        if (transfer->isRedirect()) return length;
        transfer->m_transport.reportResponse(*transfer);
    }
    if (!transfer->m_cancelled) transfer->m_transport.reportData(*transfer, data, length);
    // A short count makes curl end the transfer.
    return transfer->m_cancelled ? 0 : length;
}

int Transfer::onProgress(void* self, curl_off_t, curl_off_t dlNow, curl_off_t, curl_off_t ulNow) {
    auto* transfer = static_cast<Transfer*>(self);
    if (dlNow != transfer->m_seenDown || ulNow != transfer->m_seenUp) {
        transfer->m_seenDown = dlNow;
        transfer->m_seenUp = ulNow;
        transfer->touch(lang::monotonicTimeMillis());
    }
    return transfer->m_cancelled ? 1 : 0;
}

} // namespace net::curl
