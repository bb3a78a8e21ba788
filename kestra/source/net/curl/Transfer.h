#pragma once

#include "curl/CookieStore.h"
#include "curl/Request.h"
#include "curl/Session.h"

#include <curl/curl.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace net::curl {

class Transport;

// One request on the wire: an easy handle with what it has learnt of the answer so far.
class Transfer {
public:
    Transfer(const Request& request, std::shared_ptr<Session> session, Transport& transport);
    ~Transfer();
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    // Stops the transfer at its next piece of data; it then completes as cancelled.
    void cancel() { m_cancelled = true; }
    bool isCancelled() const { return m_cancelled; }

    CURL* handle() const { return m_easy; }
    const Session& session() const { return *m_session; }

    long status() const;
    std::string url() const;
    // "Name: value" for each field of the final answer; repeated fields are joined by ", ".
    const std::vector<std::string>& headerLines() const { return m_headerLines; }
    // The announced body size, 0 when the answer gives none.
    uint64_t expectedSize() const;

    // Transport thread only. Enters the session's pool and gives the cookie engine the jar.
    void join();
    // Hands what the answers changed in the cookie engine back to the jar.
    void saveCookies();
    bool responseReported() const { return m_responseReported; }
    void setResponseReported() { m_responseReported = true; }
    void touch(int64_t nowMs) { m_lastActivityMs = nowMs; }
    int64_t idleDeadlineMs() const { return m_lastActivityMs + m_idleTimeoutMs; }
    int64_t idleTimeoutMs() const { return m_idleTimeoutMs; }
    // When the whole exchange must have ended, counted from the start; 0: never.
    int64_t deadlineMs() const { return m_deadlineMs; }
    int64_t deadlineAfterMs() const { return m_deadlineAfterMs; }
    const char* errorText() const { return m_errorText; }
    void setErrorText(const std::string& text);
    // After an answer that ended well. True when the handle was set up for the address the answer
    // sends it to and is to run again; false when the answer is final, or when the redirect is refused
    // (result then holds the failure).
    bool followRedirect(CURLcode& result);

private:
    static size_t onHeader(char* data, size_t size, size_t count, void* self);
    static size_t onBody(char* data, size_t size, size_t count, void* self);
    static int onProgress(void* self, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal,
                          curl_off_t ulNow);
    void addHeaderLine(const std::string& line);
    // The answer so far sends the request elsewhere, and the request follows it.
    bool isRedirect() const;

    EasyHandle m_handle;
    CURL* m_easy;
    std::shared_ptr<Session> m_session;
    Transport& m_transport;
    curl_slist* m_requestHeaders = nullptr;
    // What a hop to another origin sends in place of the caller's fields.
    curl_slist* m_plainHeaders = nullptr;
    std::vector<std::string> m_headerLines;
    char m_errorText[CURL_ERROR_SIZE] = {};
    int64_t m_idleTimeoutMs;
    int64_t m_lastActivityMs = 0;
    int64_t m_deadlineAfterMs;
    int64_t m_deadlineMs;
    curl_off_t m_seenDown = 0, m_seenUp = 0;
    bool m_cancelled = false;
    const bool m_followRedirects;
    const bool m_head;
    bool m_post;
    int m_redirects = 0;
    bool m_responseReported = false;
    bool m_setCookies = false;
};

} // namespace net::curl
