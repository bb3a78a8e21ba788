#pragma once

#include "kestra/net/TestServer.h"
#include "orbisk/veltra/fakebackend/FakeBackend.h"
#include "veltra/core/Exception.h"
#include "veltra/core/IdentitySessionBase.h"

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// The server's headers bring <arpa/nameser_compat.h>, whose DELETE macro hides HttpClient::DELETE.
#ifdef DELETE
#undef DELETE
#endif

namespace nbx::test {

// An identity whose token, headers and app parameters the test sets; counts its logins.
class FakeIdentity : public IdentityBase {
public:
    explicit FakeIdentity(std::string base, std::string token = "token-1")
        : m_base(std::move(base)), m_token(std::move(token)) {}

    std::vector<std::string> getHeaders() const override {
        std::lock_guard lock(m_mutex);
        return {"X-Access-Token: " + m_token, "Veltra-Sgs: " + segments};
    }
    std::string getAccessToken() const override {
        std::lock_guard lock(m_mutex);
        return m_token;
    }
    // The facade asks for a valid token: this one is valid until the test says otherwise.
    std::string getValidAccessToken(bool) override { return getAccessToken(); }
    std::vector<std::string> getAppParameters() const override {
        return {m_base, "APP", "", "client-secret"};
    }
    void clearAccessToken() override {
        std::lock_guard lock(m_mutex);
        m_token.clear();
    }
    void login() override {
        std::lock_guard lock(m_mutex);
        ++logins;
        if (failLogin) throw Exception("login failed", 403);
        m_token = renewedToken;
    }

    std::string segments = "seg";
    std::string renewedToken = "token-2";
    bool failLogin = false;
    int logins = 0;

private:
    mutable std::mutex m_mutex;
    std::string m_base;
    std::string m_token;
};

// A real server on 127.0.0.1 that records every request and answers from a script (then 200 "ok").
class ScriptServer {
public:
    struct Answer {
        int status;
        std::string body;
        bool stall = false;
    };

    ScriptServer() {
        auto handler = [this](const httplib::Request& request, httplib::Response& response) {
            Answer answer{200, "ok"};
            {
                std::lock_guard lock(m_mutex);
                m_seen.push_back(Seen::from(request));
                if (auto routed = m_router ? m_router(m_seen.back()) : std::nullopt) {
                    answer = *routed;
                } else if (!m_script.empty()) {
                    answer = m_script.front();
                    m_script.pop_front();
                }
            }
            if (answer.stall) m_server.stallUntilReleased();
            response.status = answer.status;
            response.set_content(answer.body, "text/plain");
        };
        m_server.handleAll(handler);
        m_server.start();
    }

    void script(std::vector<Answer> answers) {
        std::lock_guard lock(m_mutex);
        m_script.assign(answers.begin(), answers.end());
    }
    // Answers that depend on the request, asked before the script; nothing leaves it to the script.
    // Called under the server's lock.
    using Router = std::function<std::optional<Answer>(const Seen&)>;
    void route(Router router) {
        std::lock_guard lock(m_mutex);
        m_router = std::move(router);
    }
    std::vector<Seen> seen() {
        std::lock_guard lock(m_mutex);
        return m_seen;
    }
    std::string base() const { return m_server.url(""); }
    void release() { m_server.released = true; }

private:
    std::mutex m_mutex;
    std::deque<Answer> m_script;
    Router m_router;
    std::vector<Seen> m_seen;
    // Last, so it stops before what its handlers use goes.
    net::test::TestServer m_server;
};

} // namespace nbx::test
