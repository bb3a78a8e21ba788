#pragma once

#include "kestra/net/TestServer.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The server's headers bring <arpa/nameser_compat.h>, whose DELETE macro hides HttpClient::DELETE.
#ifdef DELETE
#undef DELETE
#endif

namespace nbx::test {

// What the backend saw of one request.
struct Seen {
    std::string method;
    std::string path;
    std::string query;
    // "Name: value", as the server read them.
    std::vector<std::string> headers;
    std::string body;

    static Seen from(const httplib::Request& request);
    // The value of the header, or "<none>".
    std::string header(const std::string& name) const;
    bool hasHeader(const std::string& name) const;
    // The body as a URL-encoded form, pairs in their order.
    std::vector<std::pair<std::string, std::string>> form() const;
    // The form value of that name, or "<none>".
    std::string formValue(const std::string& name) const;
};

// What an endpoint's own behaviour answers.
struct Reply {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    // Further headers of the reply, a redirect's "Location" say.
    std::vector<std::pair<std::string, std::string>> headers{};
};

// One scripted answer of an endpoint, used before its own behaviour.
struct Answer {
    int status = 200;
    std::string body;
    // The endpoint's own behaviour answers, doing its work (tokens issued, ...); status and body unused.
    bool act = false;
    // Held this long before answering.
    int delayMs = 0;
    // Bytes of the body sent before the connection is cut; -1 sends it whole. With act and 0 the
    // work is done but the client never hears of it, so a client that tries again arrives twice.
    long cutAfter = -1;
    // Held until release() (3 s at most).
    bool stall = false;
    // The status and fields go at once, the body one byte every dripMs for as long as the client
    // listens; with silent, nothing follows the fields until release().
    int dripMs = 0;
    bool silent = false;
};

// One event of an uploaded event log, as the backend decoded it.
struct UploadedEvent {
    std::string name;
    std::string timestamp;
    std::vector<std::pair<std::string, std::string>> parameters;
};

// An uploaded event log.
struct UploadedLog {
    std::string accessToken;
    std::vector<UploadedEvent> events;
};

// A token the backend issued.
struct IssuedToken {
    // "access" or "refresh".
    std::string kind;
    // Whom it was issued to, the device's persistent id for a device login.
    std::string subject;
    // Backend clock seconds; 0 never.
    int64_t expiry = 0;
};

// The cloud backend of the tests: endpoints with behaviours and scripts, every request recorded,
// tokens issued with a lifetime and checked, client signatures recomputed independently.
class FakeBackend {
public:
    using Behaviour = std::function<Reply(const Seen&)>;
    // Token: the fake answers 401 unless "X-Access-Token" holds a live access token.
    enum class Access { Open, Token };

    // Listening on 127.0.0.1 at a free port from here on.
    FakeBackend();
    ~FakeBackend();

    // "http://127.0.0.1:<port>", the server address of the identity's parameters.
    std::string base() const;

    void endpoint(const std::string& method, const std::string& path, Access access, Behaviour behaviour);
    // The next answers of that endpoint, used in order before its own behaviour.
    void script(const std::string& method, const std::string& path, std::vector<Answer> answers);

    std::vector<Seen> seen() const;
    std::vector<Seen> seen(const std::string& method, const std::string& path) const;

    // The backend's wall clock in seconds; the system's by default.
    void setClock(std::function<int64_t()> clock);
    int64_t now() const;
    // Seconds, sent as "expiresIn"; 0 issues tokens that never expire.
    void setTokenLifetime(int64_t seconds);
    int64_t tokenLifetime() const;
    std::string issueToken(const std::string& kind, const std::string& subject);
    // The live token of that text: issued here, not revoked, not expired.
    std::optional<IssuedToken> findToken(const std::string& text) const;
    // Every token issued so far stops being known.
    void revokeTokens();

    // The client signature of the backend's own computation, in upper-case hexadecimal.
    static std::string clientSignature(const std::string& secret, const std::string& clientId,
                                       const std::string& saltHex);
    // An application the logins are checked against.
    void addApp(const std::string& clientId, const std::string& secret);
    bool checkSignature(const std::string& clientId, const std::string& saltHex,
                        const std::string& signature) const;

    // "POST /identity/2.0/access": a signed device form gets a device bundle, with "segment" when
    // the segments are set; a bad signature or an unknown client 403, a form lacking a field 400.
    void addDeviceLogin();
    void setSegment(const std::string& segment);

    // An account of the identity service with its profile object (JSON text); returns a refresh token
    // of that account, as a login would have given it.
    std::string addAccount(const std::string& accountId, const std::string& profileJson);
    void setProfile(const std::string& accountId, const std::string& profileJson);
    // "POST /identity/3.0/refresh": with the device's access token, the device's refresh token as
    // "level1RefreshToken" and a live account refresh token as "refreshToken", a new account bundle (the
    // old refresh token is spent); else 403. "GET /identity/3.0/profile/own": an account's access token
    // gets its profile, else 401. "POST /identity/3.0/profile/own": the same check; answers the profile.
    void addIdentityService();
    // "POST /session/1/apps/<client id>/sessions": a signed device form under "access" and a known
    // account refresh token under "refresh"."token" give 200 with segments [3, 17], userAuth, the
    // account's profile and the session configuration; a null token makes a new anonymous account; an
    // unknown token 401; a bad signature 400.
    void addSessionLogin(const std::string& clientId);
    // The "config" object of session-login replies (JSON text); "{}" by default.
    void setSessionConfig(const std::string& configJson);
    // "POST /identity/2.0/external/auth": with any live token of this backend, a provider and an access
    // token in "externalAttributes", the account "<provider>:<userId>" (made when new) gets a bundle;
    // else 401.
    void addExternalAuth();

    // A session of the app (registered with addApp) and its refresh token.
    std::string addSession(const std::string& subject);
    // "POST /session/1/apps/<client id>/sessions/refresh": a JSON body whose "signature" matches its
    // "env" under the app's secret and whose "refreshToken" is a live session refresh token gets
    // 200 {"accessToken", "accessTokenExpiresIn"} and "deviceLogLevel" when set; a body lacking a
    // member 400, a bad signature 403, an unknown refresh token 410.
    void addSessionRefresh(const std::string& clientId);
    // Empty (the start) leaves "deviceLogLevel" out of refresh replies.
    void setDeviceLogLevel(const std::string& level);
    // The HMAC-SHA256 signature of the backend's own computation: standard Base64 without "=".
    static std::string sessionSignature(const std::string& secret, const std::string& env);

    // "GET /catalog/3.0/products" with an access token answers the reply (JSON text); calling it again
    // replaces the reply.
    void addCatalog(const std::string& replyJson);
    // "GET /apcatalog/1/apps/<client id>/providers/<provider>/products" with an access token answers the
    // reply; a "POST" there, a store update, answers 200 "{}" (its body is among seen()).
    void addApCatalog(const std::string& clientId, const std::string& provider, const std::string& replyJson);
    static std::string apCatalogPath(const std::string& clientId, const std::string& provider);
    // "POST /collector/1.0/events" and "POST /hoarder/1/events/apps/<client id>", with a live token: a
    // body sent as "Content-Type: application/protobuf" and "Content-Encoding: gzip" that gunzips to an
    // EventLog gets 200; another type or encoding 415, a body that does not decode 400.
    void addAnalytics(const std::string& clientId);
    // The log an upload carried, decoded with the backend's own code; nothing when it does not decode.
    static std::optional<UploadedLog> uploadedLog(const Seen& seen);
    // "GET /session/1/apps/<client id>/time", with a live token: {"time", "signature"}, the time being
    // the backend's clock plus the skew, signed with the app's secret as the session renewal is.
    void addTime(const std::string& clientId);
    void setTimeSkew(int64_t seconds);

    // Any GET of that path answers these bytes.
    void addFile(const std::string& path, const std::string& content);

    // Runs for every request before it is answered; false drops it unhandled (503, nothing done).
    using RequestHook = std::function<bool(const Seen&)>;
    // Runs once an endpoint's behaviour has done its work, before the reply is sent.
    using ReplyHook = std::function<void(const Seen&, const Reply&)>;
    void setHooks(RequestHook onRequest, ReplyHook onReply);

    // From now on every request is answered with that status (the reply hook still runs); 0 ends it.
    void failAll(int status);

    // Lets stalled requests go.
    void release() { m_server.released = true; }
    // Answers no more requests; returns once those being answered are done, so helpers whose endpoints
    // the backend calls may go.
    void stop() { m_server.stop(); }

private:
    struct Endpoint {
        Access access = Access::Open;
        Behaviour behaviour;
        std::deque<Answer> script;
    };

    void handle(const httplib::Request& request, httplib::Response& response);
    Reply deviceLogin(const Seen& seen);
    Reply refreshAccount(const Seen& seen);
    Reply sessionLogin(const Seen& seen);
    Reply externalAuth(const Seen& seen);
    Reply refreshSession(const std::string& clientId, const Seen& seen);
    // The account of a live account access token in "X-Access-Token", or nothing.
    std::optional<std::string> accountOf(const Seen& seen) const;
    std::string bundleJson(const std::string& access, const std::string& refresh) const;

    mutable std::mutex m_mutex;
    std::map<std::pair<std::string, std::string>, Endpoint> m_endpoints;
    std::vector<Seen> m_seen;
    RequestHook m_requestHook;
    ReplyHook m_replyHook;
    std::map<std::string, IssuedToken> m_tokens;
    std::map<std::string, std::string> m_apps;
    std::map<std::string, std::string> m_profiles;
    std::string m_sessionConfig = "{}";
    uint64_t m_anonymous = 0;
    std::function<int64_t()> m_clock;
    int64_t m_lifetime = 3600;
    uint64_t m_issued = 0;
    std::string m_segment;
    std::string m_deviceLogLevel;
    int64_t m_timeSkew = 0;
    int m_failAll = 0;
    // Last, so it stops before what its handlers use goes.
    net::test::TestServer m_server;
};

} // namespace nbx::test
