/*
 * Runs an HTTP server inside the test that stands in for the online services. Requests enter
 * handle(), which records them, takes the next scripted answer if one waits, and otherwise checks
 * the token and runs the endpoint's behaviour. The add methods register such behaviours, and the
 * login and refresh ones check signatures or tokens and issue new tokens. Tokens, secrets,
 * profiles and scripts share one mutex; findToken(), issueToken() and bundleJson() lock it
 * themselves, so their callers do not hold it.
 */
#include "orbisk/veltra/fakebackend/FakeBackend.h"

#include "backend_analytics.pb.h"
#include "util/JSON.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <strings.h>
#include <zlib.h>

#include <chrono>
#include <ctime>
#include <thread>

namespace nbx::test {

namespace {

// Writes the high half of each byte first, in upper case; the case matters because signatures are
// compared as text.
std::string hex(const unsigned char* bytes, size_t length) {
    static const char DIGITS[] = "0123456789ABCDEF";
    std::string text;
    for (size_t i = 0; i < length; ++i) {
        text += DIGITS[bytes[i] >> 4];
        text += DIGITS[bytes[i] & 15];
    }
    return text;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Turns pairs of digits of either case into bytes, "0aFF" into 10 and 255. An odd length or a
// foreign character gives nothing, not a partial result; an empty text gives an empty string.
std::optional<std::string> unhex(const std::string& text) {
    if (text.size() % 2) return std::nullopt;
    std::string bytes;
    for (size_t i = 0; i < text.size(); i += 2) {
        const int high = hexDigit(text[i]);
        const int low = hexDigit(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes += static_cast<char>(high * 16 + low);
    }
    return bytes;
}

// Decodes one form key or value: "a%26b+c" becomes "a&b c". A percent sign without two hex digits
// after it stays as it is, so "100%" survives. The length is tested before the digits are read.
std::string urlDecode(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && hexDigit(text[i + 1]) >= 0 &&
                   hexDigit(text[i + 2]) >= 0) {
            out += static_cast<char>(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

void send(httplib::Response& response, const Reply& reply, long cutAfter) {
    response.status = reply.status;
    for (const auto& [name, value] : reply.headers)
        response.set_header(name, value);
    // Zero is a cut as well, one before the first body byte; only a negative value sends the whole
    // body.
    if (cutAfter < 0) {
        response.set_content(reply.body, reply.contentType.c_str());
        return;
    }
    // The promised length is the whole body; the connection closes after the first bytes.
    const size_t sent = std::min(reply.body.size(), static_cast<size_t>(cutAfter));
    // One byte more than the body is promised, so the client comes up short even when cutAfter
    // reaches past the end: a body of 10 bytes cut after 4 sends 4 of 11. Returning false makes
    // the library drop the connection.
    response.set_content_provider(reply.body.size() + 1, reply.contentType.c_str(),
                                  [body = reply.body, sent](size_t offset, size_t, httplib::DataSink& sink) {
                                      if (offset < sent) sink.write(body.data() + offset, sent - offset);
                                      return false;
                                  });
}

// A server too slow or too silent for its client: the head at once, then the body a byte at a time,
// or nothing at all until the test lets it go.
void sendSlowly(httplib::Response& response, const Reply& reply, const Answer& answer,
                const net::test::TestServer& server) {
    response.status = reply.status;
    for (const auto& [name, value] : reply.headers)
        response.set_header(name, value);
    // The library calls this after handle() has returned, so body and settings are captured by
    // value. The server is held by reference because its release flag has to be read afresh each
    // time.
    response.set_chunked_content_provider(
        reply.contentType.c_str(),
        [body = reply.body, drip = answer.dripMs, silent = answer.silent, &server](size_t offset, httplib::DataSink& sink) {
            // A silent answer waits here until the test releases the server and then leaves
            // through the next check, so it sends no body byte.
            while (silent && !server.released)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (server.released) return false;
            if (offset >= body.size()) {
                sink.done();
                return true;
            }
            // Each call sends one byte: with dripMs 50 a body of 20 bytes takes at least a second.
            std::this_thread::sleep_for(std::chrono::milliseconds(drip));
            return sink.write(body.data() + offset, 1);
        });
}

} // namespace

// The query is cut from the raw target, so it keeps the client's escapes and parameter order.
Seen Seen::from(const httplib::Request& request) {
    Seen seen{request.method, request.path, {}, {}, request.body};
    const auto question = request.target.find('?');
    if (question != std::string::npos) seen.query = request.target.substr(question + 1);
    for (const auto& [name, value] : request.headers)
        seen.headers.push_back(name + ": " + value);
    return seen;
}

std::string Seen::header(const std::string& name) const {
    for (const auto& line : headers)
        if (line.size() > name.size() + 1 && strncasecmp(line.c_str(), name.c_str(), name.size()) == 0 &&
            line.compare(name.size(), 2, ": ") == 0)
            return line.substr(name.size() + 2);
    return "<none>";
}

// Asks only for the colon after the name, where header() wants a colon and a space.
bool Seen::hasHeader(const std::string& name) const {
    for (const auto& line : headers)
        if (line.size() > name.size() && strncasecmp(line.c_str(), name.c_str(), name.size()) == 0 &&
            line[name.size()] == ':')
            return true;
    return false;
}

// Splits first and decodes afterwards, so an escaped "&" or "=" stays inside its value:
// "a=1%262&b" gives ("a", "1&2") and ("b", ""). Order and repeated keys are kept, and only the
// first "=" of a pair separates.
std::vector<std::pair<std::string, std::string>> Seen::form() const {
    std::vector<std::pair<std::string, std::string>> pairs;
    size_t start = 0;
    while (start < body.size()) {
        size_t end = body.find('&', start);
        if (end == std::string::npos) end = body.size();
        const std::string pair = body.substr(start, end - start);
        const size_t equals = pair.find('=');
        if (equals == std::string::npos)
            pairs.emplace_back(urlDecode(pair), "");
        else
            pairs.emplace_back(urlDecode(pair.substr(0, equals)), urlDecode(pair.substr(equals + 1)));
        start = end + 1;
    }
    return pairs;
}

std::string Seen::formValue(const std::string& name) const {
    for (const auto& [key, value] : form())
        if (key == name) return value;
    return "<none>";
}

// The clock counts seconds; setClock() can replace it to move tokens past their expiry without
// waiting.
FakeBackend::FakeBackend() : m_clock([] { return static_cast<int64_t>(std::time(nullptr)); }) {
    auto handler = [this](const httplib::Request& request, httplib::Response& response) {
        handle(request, response);
    };
    m_server.handleAll(handler);
    m_server.start();
}

FakeBackend::~FakeBackend() {
    // The handler uses this object, so the server has to stop while the other members still exist.
    m_server.stop();
}

std::string FakeBackend::base() const {
    return m_server.url("");
}

void FakeBackend::endpoint(const std::string& method, const std::string& path, Access access,
                           Behaviour behaviour) {
    std::lock_guard lock(m_mutex);
    // The entry may already exist. Registering again replaces access and behaviour but keeps
    // scripted answers still waiting, so script() may also come before endpoint().
    auto& endpoint = m_endpoints[{method, path}];
    endpoint.access = access;
    endpoint.behaviour = std::move(behaviour);
}

void FakeBackend::script(const std::string& method, const std::string& path, std::vector<Answer> answers) {
    std::lock_guard lock(m_mutex);
    auto& endpoint = m_endpoints[{method, path}];
    // Replaces the answers still waiting; an empty list clears them. Each request takes one, and
    // after the last the endpoint's own behaviour answers again.
    endpoint.script.assign(answers.begin(), answers.end());
}

std::vector<Seen> FakeBackend::seen() const {
    std::lock_guard lock(m_mutex);
    return m_seen;
}

std::vector<Seen> FakeBackend::seen(const std::string& method, const std::string& path) const {
    std::lock_guard lock(m_mutex);
    std::vector<Seen> matching;
    for (const auto& request : m_seen)
        if (request.method == method && request.path == path) matching.push_back(request);
    return matching;
}

void FakeBackend::handle(const httplib::Request& request, httplib::Response& response) {
    const Seen seen = Seen::from(request);
    std::optional<Answer> answer;
    Endpoint endpoint;
    bool known = false;
    {
        // Recording comes first, so seen() also lists requests that are dropped, failed or
        // unknown. A scripted answer is used up here even when a hook or failAll() decides the
        // reply further down.
        std::lock_guard lock(m_mutex);
        m_seen.push_back(seen);
        const auto found = m_endpoints.find({request.method, request.path});
        if (found != m_endpoints.end()) {
            known = true;
            if (!found->second.script.empty()) {
                answer = found->second.script.front();
                found->second.script.pop_front();
            }
            // Copied so that the behaviour can run without the lock, which it takes again through
            // calls such as findToken() and issueToken().
            endpoint.access = found->second.access;
            endpoint.behaviour = found->second.behaviour;
        }
    }
    RequestHook requestHook;
    ReplyHook replyHook;
    int failAll = 0;
    {
        std::lock_guard lock(m_mutex);
        // The hooks are copied too: they run unlocked, and setHooks() may replace them meanwhile.
        requestHook = m_requestHook;
        replyHook = m_replyHook;
        failAll = m_failAll;
    }
    // A request hook that returns false turns the request away with 503, and the reply hook does
    // not hear of it.
    if (requestHook && !requestHook(seen)) {
        send(response, {503, "{\"error\":\"dropped\"}"}, -1);
        return;
    }
    // A status set by failAll() goes before scripts, tokens and behaviours; zero turns it off.
    if (failAll != 0) {
        const Reply failed{failAll, "{\"error\":\"failing\"}"};
        if (replyHook) replyHook(seen, failed);
        send(response, failed, -1);
        return;
    }
    // The waits come before the reply is worked out, so a token that expires or is revoked during
    // the delay is refused.
    if (answer && answer->delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(answer->delayMs));
    if (answer && answer->stall) m_server.stallUntilReleased();

    Reply reply{404, "{\"error\":\"no such endpoint\"}"};
    // The first match decides. A scripted answer without act replaces even the token check; one
    // with act keeps its timing and cutting but lets the endpoint answer. An unknown path keeps
    // the 404.
    if (answer && !answer->act)
        reply = {answer->status, answer->body};
    else if (known && endpoint.access == Access::Token && !findToken(seen.header("X-Access-Token")))
        reply = {401, "{\"error\":\"unauthorized\"}"};
    else if (known && endpoint.behaviour)
        reply = endpoint.behaviour(seen);
    // The hook gets the full reply before any byte goes out, also when the sending is cut or
    // slowed.
    if (replyHook) replyHook(seen, reply);
    if (answer && (answer->dripMs > 0 || answer->silent))
        sendSlowly(response, reply, *answer, m_server);
    else
        send(response, reply, answer ? answer->cutAfter : -1);
}

void FakeBackend::failAll(int status) {
    std::lock_guard lock(m_mutex);
    m_failAll = status;
}

void FakeBackend::setHooks(RequestHook onRequest, ReplyHook onReply) {
    std::lock_guard lock(m_mutex);
    m_requestHook = std::move(onRequest);
    m_replyHook = std::move(onReply);
}

// The backend calls the clock while it holds its lock, so a replacement must not call back into
// the backend.
void FakeBackend::setClock(std::function<int64_t()> clock) {
    std::lock_guard lock(m_mutex);
    m_clock = std::move(clock);
}

int64_t FakeBackend::now() const {
    std::lock_guard lock(m_mutex);
    return m_clock();
}

// Applies to tokens issued from now on; earlier ones keep their expiry. Zero or less gives tokens
// that do not expire.
void FakeBackend::setTokenLifetime(int64_t seconds) {
    std::lock_guard lock(m_mutex);
    m_lifetime = seconds;
}

int64_t FakeBackend::tokenLifetime() const {
    std::lock_guard lock(m_mutex);
    return m_lifetime;
}

std::string FakeBackend::issueToken(const std::string& kind, const std::string& subject) {
    unsigned char random[12];
    RAND_bytes(random, sizeof random);
    std::lock_guard lock(m_mutex);
    // The running number keeps two tokens apart even if their random parts were equal; 12 random
    // bytes add 24 digits, as in "access-1-" followed by them.
    const std::string text = kind + "-" + std::to_string(++m_issued) + "-" + hex(random, sizeof random);
    // Expiry 0 stands for none. With the clock at 1000 and a lifetime of 60 it is 1060, and
    // findToken() refuses the token from 1060 on.
    m_tokens[text] = {kind, subject, m_lifetime > 0 ? m_clock() + m_lifetime : 0};
    return text;
}

// Unknown and expired tokens look the same to the caller. The kind is not judged here, so callers
// that need a certain one compare it themselves.
std::optional<IssuedToken> FakeBackend::findToken(const std::string& text) const {
    std::lock_guard lock(m_mutex);
    const auto found = m_tokens.find(text);
    if (found == m_tokens.end()) return std::nullopt;
    if (found->second.expiry != 0 && m_clock() >= found->second.expiry) return std::nullopt;
    return found->second;
}

// Refresh tokens go as well, so a client cannot refresh its way out and has to log in again.
void FakeBackend::revokeTokens() {
    std::lock_guard lock(m_mutex);
    m_tokens.clear();
}

// The salt is 20 bytes, given as 40 hex digits. Secret and salt are hashed with SHA-1 in 32
// passes, each later pass over the 20 bytes of the one before, and the last digest keys an
// HMAC-SHA1 of the client id. The result is 40 hex digits.
std::string FakeBackend::clientSignature(const std::string& secret, const std::string& clientId,
                                         const std::string& saltHex) {
    const auto salt = unhex(saltHex);
    if (!salt || salt->size() != SHA_DIGEST_LENGTH) return "<bad salt>";
    std::string key = secret + *salt;
    unsigned char digest[SHA_DIGEST_LENGTH];
    for (int pass = 0; pass < 32; ++pass) {
        SHA1(reinterpret_cast<const unsigned char*>(key.data()), key.size(), digest);
        key.assign(reinterpret_cast<const char*>(digest), sizeof digest);
    }
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char*>(clientId.data()), clientId.size(), mac, &length);
    return hex(mac, length);
}

void FakeBackend::addApp(const std::string& clientId, const std::string& secret) {
    std::lock_guard lock(m_mutex);
    m_apps[clientId] = secret;
}

bool FakeBackend::checkSignature(const std::string& clientId, const std::string& saltHex,
                                 const std::string& signature) const {
    std::string secret;
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_apps.find(clientId);
        if (found == m_apps.end()) return false;
        secret = found->second;
    }
    // The comparison is exact, so a signature written in lower-case digits fails.
    return clientSignature(secret, clientId, saltHex) == signature;
}

void FakeBackend::setSegment(const std::string& segment) {
    std::lock_guard lock(m_mutex);
    m_segment = segment;
}

void FakeBackend::addDeviceLogin() {
    // Open, as a client that logs in has no token yet; the client signature proves who it is.
    endpoint("POST", "/identity/2.0/access", Access::Open, [this](const Seen& seen) { return deviceLogin(seen); });
}

Reply FakeBackend::deviceLogin(const Seen& seen) {
    // The 400 names the first missing field in this order.
    for (const char* field : {"clientId", "clientSignature", "clientSalt", "clientVersion", "persistentGuid",
                              "installationId", "os", "sdkVersion", "kestraVersion"})
        if (seen.formValue(field) == "<none>") return {400, std::string("{\"error\":\"missing ") + field + "\"}"};
    if (!checkSignature(seen.formValue("clientId"), seen.formValue("clientSalt"), seen.formValue("clientSignature")))
        return {403, "{\"error\":\"bad client signature\"}"};
    const std::string device = seen.formValue("persistentGuid");
    // Both tokens carry the device as subject, which refreshAccount() compares later. C++ leaves
    // open which of the two is issued first, so their running numbers may come in either order.
    return {200, bundleJson(issueToken("access", device), issueToken("refresh", device))};
}

std::string FakeBackend::bundleJson(const std::string& access, const std::string& refresh) const {
    std::lock_guard lock(m_mutex);
    // The reply states the lifetime set at this moment, which matches the tokens only if it has
    // not changed since they were issued.
    std::string body = "{\"accessToken\":\"" + access + "\",\"expiresIn\":" + std::to_string(m_lifetime) +
                       ",\"refreshToken\":\"" + refresh + "\"";
    // Plain text without quotes or backslashes: the tests choose it.
    if (!m_segment.empty()) body += ",\"segment\":\"" + m_segment + "\"";
    return body + "}";
}

// Gives out a refresh token, not an access token: the account gets its access token by trading
// this one in at a login or refresh endpoint.
std::string FakeBackend::addAccount(const std::string& accountId, const std::string& profileJson) {
    setProfile(accountId, profileJson);
    return issueToken("account-refresh", accountId);
}

void FakeBackend::setProfile(const std::string& accountId, const std::string& profileJson) {
    std::lock_guard lock(m_mutex);
    m_profiles[accountId] = profileJson;
}

// A device's token is live too, so the kind is checked before its subject is taken for an account.
std::optional<std::string> FakeBackend::accountOf(const Seen& seen) const {
    const auto token = findToken(seen.header("X-Access-Token"));
    if (!token || token->kind != "account") return std::nullopt;
    return token->subject;
}

void FakeBackend::addIdentityService() {
    // Open leaves the token check to the handlers. Access::Token would admit any live token, while
    // these need one of a certain kind.
    endpoint("POST", "/identity/3.0/refresh", Access::Open, [this](const Seen& seen) { return refreshAccount(seen); });
    auto profile = [this](const Seen& seen) {
        const auto account = accountOf(seen);
        if (!account) return Reply{401, "{\"error\":\"unauthorized\"}"};
        std::lock_guard lock(m_mutex);
        return Reply{200, m_profiles[*account]};
    };
    endpoint("GET", "/identity/3.0/profile/own", Access::Open, profile);
    // The POST shares the handler of the GET: it answers the stored profile and ignores its body.
    endpoint("POST", "/identity/3.0/profile/own", Access::Open, profile);
}

Reply FakeBackend::refreshAccount(const Seen& seen) {
    const auto device = findToken(seen.header("X-Access-Token"));
    if (!device || device->kind != "access") return {401, "{\"error\":\"unauthorized\"}"};
    const auto level1 = findToken(seen.formValue("level1RefreshToken"));
    const std::string spent = seen.formValue("refreshToken");
    const auto account = findToken(spent);
    // Three tokens have to agree: the device's access token from the header, a refresh token of
    // the same device, and the account's own refresh token. Without the subject check one device
    // could use another's.
    if (!level1 || level1->kind != "refresh" || level1->subject != device->subject || !account ||
        account->kind != "account-refresh")
        return {403, "{\"error\":\"refresh token refused\"}"};
    {
        std::lock_guard lock(m_mutex);
        // An account refresh token works once; the reply brings its successor.
        m_tokens.erase(spent);
    }
    return {200, bundleJson(issueToken("account", account->subject), issueToken("account-refresh", account->subject))};
}

void FakeBackend::addSessionLogin(const std::string& clientId) {
    endpoint("POST", "/session/1/apps/" + clientId + "/sessions", Access::Open,
             [this](const Seen& seen) { return sessionLogin(seen); });
}

void FakeBackend::setSessionConfig(const std::string& configJson) {
    std::lock_guard lock(m_mutex);
    m_sessionConfig = configJson;
}

Reply FakeBackend::sessionLogin(const Seen& seen) {
    util::JSON body;
    try {
        body = util::JSON::parse(seen.body);
    } catch (const util::JSON::JSONException&) {
        return {400, "{\"error\":\"not json\"}"};
    }
    const auto access = body.findObject("access");
    const auto refresh = body.findObject("refresh");
    // The key has to be there, but its value may be null, which asks for a new account below.
    if (!access || !refresh || !refresh->hasKey("token")) return {400, "{\"error\":\"access and refresh expected\"}"};
    auto field = [&](const char* key) {
        const auto value = access->findString(key);
        return value ? *value : std::string();
    };
    if (!checkSignature(field("clientId"), field("clientSalt"), field("clientSignature")))
        return {400, "{\"error\":\"bad client credentials\"}"};
    std::string account;
    const util::JSON& token = refresh->at("token");
    if (token.getType() == util::JSON::Null) {
        std::lock_guard lock(m_mutex);
        // The first login with a null token gets the account "anon-1" with the public id
        // "pub-anon-1", and each further one the next number.
        account = "anon-" + std::to_string(++m_anonymous);
        m_profiles[account] = "{\"accountId\":\"" + account + "\",\"publicAccountId\":\"pub-" + account + "\"}";
    } else {
        // A token that is neither null nor a string, such as a number, ends in the same 401 as an
        // unknown one.
        const auto issued = token.getType() == util::JSON::String ? findToken(token.getString()) : std::nullopt;
        if (!issued || issued->kind != "account-refresh") return {401, "{\"error\":\"unknown refresh token\"}"};
        account = issued->subject;
        std::lock_guard lock(m_mutex);
        m_tokens.erase(token.getString());
    }
    const std::string accessToken = issueToken("account", account);
    const std::string refreshToken = issueToken("account-refresh", account);
    // Locked only now, since issueToken() above takes the lock for itself.
    std::lock_guard lock(m_mutex);
    return {200, "{\"config\":" + m_sessionConfig + ",\"profile\":" + m_profiles[account] +
                     ",\"segments\":[3,17],\"userAuth\":{\"accessToken\":\"" + accessToken +
                     "\",\"expiresIn\":" + std::to_string(m_lifetime) + ",\"refreshToken\":\"" + refreshToken +
                     "\"}}"};
}

std::string FakeBackend::addSession(const std::string& subject) {
    return issueToken("session-refresh", subject);
}

void FakeBackend::addSessionRefresh(const std::string& clientId) {
    endpoint("POST", "/session/1/apps/" + clientId + "/sessions/refresh", Access::Open,
             [this, clientId](const Seen& seen) { return refreshSession(clientId, seen); });
}

void FakeBackend::setDeviceLogLevel(const std::string& level) {
    std::lock_guard lock(m_mutex);
    m_deviceLogLevel = level;
}

std::string FakeBackend::sessionSignature(const std::string& secret, const std::string& env) {
    std::string key = secret;
    // A short secret is filled up with "=" to 32 bytes, so one of 20 bytes gets 12 of them; a
    // longer one is used whole.
    if (key.size() < 32) key.append(32 - key.size(), '=');
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(env.data()),
         env.size(), mac, &length);
    // Base64 takes 4 characters for each 3 bytes begun, and EVP_EncodeBlock adds a terminating
    // zero: 32 bytes need 4 * 11 + 1 = 45. It returns 44, without the zero, and dropping the one
    // "=" leaves 43.
    std::string text(4 * ((length + 2) / 3) + 1, '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), mac, static_cast<int>(length));
    text.resize(static_cast<size_t>(written));
    while (!text.empty() && text.back() == '=')
        text.pop_back();
    return text;
}

// The checks answer in a fixed order: 400 for a bad body, 404 for an unknown app, 403 for the
// signature and 410 for the refresh token.
Reply FakeBackend::refreshSession(const std::string& clientId, const Seen& seen) {
    util::JSON body;
    try {
        body = util::JSON::parse(seen.body);
    } catch (const util::JSON::JSONException&) {
        return {400, "{\"error\":\"not json\"}"};
    }
    const auto env = body.findString("env");
    const auto signature = body.findString("signature");
    const auto refresh = body.findString("refreshToken");
    if (!env || !signature || !refresh) return {400, "{\"error\":\"env, signature and refreshToken expected\"}"};
    std::string secret;
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_apps.find(clientId);
        if (found == m_apps.end()) return {404, "{\"error\":\"unknown app\"}"};
        secret = found->second;
    }
    if (sessionSignature(secret, *env) != *signature) return {403, "{\"error\":\"bad signature\"}"};
    // The refresh token is not erased here, unlike an account's, so it works again until it
    // expires or revokeTokens() clears it.
    const auto issued = findToken(*refresh);
    if (!issued || issued->kind != "session-refresh") return {410, "{\"error\":\"unknown refresh token\"}"};
    const std::string token = issueToken("session", issued->subject);
    std::lock_guard lock(m_mutex);
    std::string reply = "{\"accessToken\":\"" + token + "\",\"accessTokenExpiresIn\":" + std::to_string(m_lifetime);
    if (!m_deviceLogLevel.empty()) reply += ",\"deviceLogLevel\":\"" + m_deviceLogLevel + "\"";
    return {200, reply + "}"};
}

namespace {

// The whole gzip or zlib stream, or nothing when it is damaged or beyond 64 MiB.
std::optional<std::string> gunzip(const std::string& bytes) {
    z_stream stream{};
    // 15 is the largest window, and adding 32 makes zlib tell gzip from zlib by the stream's
    // header.
    if (inflateInit2(&stream, 15 + 32) != Z_OK) return std::nullopt;
    std::string out;
    char buffer[1 << 16];
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    int status = Z_OK;
    // Each round yields up to 64 KiB. When the input ends early, a further inflate() can make no
    // progress and reports an error, which ends the loop; only Z_STREAM_END counts as a whole
    // stream.
    while (status == Z_OK && out.size() < (size_t(64) << 20)) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        status = inflate(&stream, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - stream.avail_out);
    }
    inflateEnd(&stream);
    if (status != Z_STREAM_END) return std::nullopt;
    return out;
}

} // namespace

std::optional<UploadedLog> FakeBackend::uploadedLog(const Seen& seen) {
    // The server library inflates a body sent with "Content-Encoding: gzip" before the handler sees it.
    const bool compressed = seen.body.size() >= 2 && seen.body[0] == '\x1f' && seen.body[1] == '\x8b';
    const auto plain = compressed ? gunzip(seen.body) : std::optional<std::string>(seen.body);
    nbx::test::wire::EventLog log;
    if (!plain || !log.ParseFromString(*plain)) return std::nullopt;
    UploadedLog uploaded{log.accesstoken(), {}};
    for (const auto& event : log.events()) {
        UploadedEvent out{event.name(), event.timestamp(), {}};
        for (const auto& parameter : event.parameters())
            out.parameters.emplace_back(parameter.key(), parameter.value());
        uploaded.events.push_back(std::move(out));
    }
    return uploaded;
}

void FakeBackend::addAnalytics(const std::string& clientId) {
    auto upload = [](const Seen& seen) {
        // The headers are judged as the client sent them, even if the body arrives here already
        // inflated.
        if (seen.header("Content-Type") != "application/protobuf" || seen.header("Content-Encoding") != "gzip")
            return Reply{415, "{\"error\":\"protobuf in gzip expected\"}"};
        if (!uploadedLog(seen)) return Reply{400, "{\"error\":\"not an event log\"}"};
        return Reply{200, "{}"};
    };
    endpoint("POST", "/collector/1.0/events", Access::Token, upload);
    endpoint("POST", "/hoarder/1/events/apps/" + clientId, Access::Token, upload);
}

void FakeBackend::addTime(const std::string& clientId) {
    endpoint("GET", "/session/1/apps/" + clientId + "/time", Access::Token, [this, clientId](const Seen&) {
        std::string secret;
        int64_t time = 0;
        {
            std::lock_guard lock(m_mutex);
            secret = m_apps[clientId];
            // Reads m_clock directly, as now() would take the lock held here. The skew shifts only
            // this answer; token expiry keeps following the clock.
            time = m_clock() + m_timeSkew;
        }
        const std::string text = std::to_string(time);
        // The signature covers the decimal digits exactly as sent, with the scheme
        // refreshSession() uses for "env".
        return Reply{200, "{\"time\":" + text + ",\"signature\":\"" + sessionSignature(secret, text) + "\"}"};
    });
}

void FakeBackend::setTimeSkew(int64_t seconds) {
    std::lock_guard lock(m_mutex);
    m_timeSkew = seconds;
}

void FakeBackend::addExternalAuth() {
    endpoint("POST", "/identity/2.0/external/auth", Access::Token, [this](const Seen& seen) { return externalAuth(seen); });
}

Reply FakeBackend::externalAuth(const Seen& seen) {
    try {
        const util::JSON body = util::JSON::parse(seen.body);
        const auto provider = body.findString("provider");
        const auto attributes = body.findObject("externalAttributes");
        const auto token = attributes ? attributes->findString("accessToken") : lang::Optional<const std::string&>();
        // Past this check attributes is set, since a token can only have come from it; the lookup
        // of "userId" relies on that.
        if (!provider || provider->empty() || !token || token->empty())
            return {401, "{\"error\":\"social token refused\"}"};
        const auto userId = attributes->findString("userId");
        // Provider "p" and user "42" give the account "p:42", so equal user ids at two providers
        // stay apart. Without a "userId" the account is "p:".
        const std::string account = *provider + ":" + (userId ? *userId : std::string());
        {
            std::lock_guard lock(m_mutex);
            // Only a missing profile is made up, so one given by setProfile() stays.
            if (!m_profiles.count(account)) m_profiles[account] = "{\"accountId\":\"" + account + "\"}";
        }
        return {200, bundleJson(issueToken("account", account), issueToken("account-refresh", account))};
    } catch (const util::JSON::JSONException&) {
        return {400, "{\"error\":\"not json\"}"};
    }
}

void FakeBackend::addCatalog(const std::string& replyJson) {
    endpoint("GET", "/catalog/3.0/products", Access::Token, [replyJson](const Seen&) { return Reply{200, replyJson}; });
}

std::string FakeBackend::apCatalogPath(const std::string& clientId, const std::string& provider) {
    return "/apcatalog/1/apps/" + clientId + "/providers/" + provider + "/products";
}

void FakeBackend::addApCatalog(const std::string& clientId, const std::string& provider,
                               const std::string& replyJson) {
    const std::string path = apCatalogPath(clientId, provider);
    endpoint("GET", path, Access::Token, [replyJson](const Seen&) { return Reply{200, replyJson}; });
    // A POST to the same path gets an empty object; its body is kept only in the record that
    // seen() returns.
    endpoint("POST", path, Access::Token, [](const Seen&) { return Reply{200, "{}"}; });
}

void FakeBackend::addFile(const std::string& path, const std::string& content) {
    // Open, so files can be fetched without a token. The content is copied into the behaviour and
    // does not depend on the caller's string.
    endpoint("GET", path, Access::Open,
             [content](const Seen&) { return Reply{200, content, "application/octet-stream"}; });
}

} // namespace nbx::test
