/*
 * Runs an httplib server on a thread of its own. The routes are registered and a free port is
 * bound before that thread starts, and the constructor returns once the server is running, so
 * base() can be used at once.
 */
#pragma once

#include <httplib.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace bench {

// A keep-alive server on loopback with the routes given, alive until destroyed.
class LoopbackServer {
public:
    explicit LoopbackServer(const std::function<void(httplib::Server&)>& routes) {
        // High enough that a reused connection is not closed in mid-run.
        m_server.set_keep_alive_max_count(1000000);
        m_server.set_tcp_nodelay(true);
        routes(m_server);
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~LoopbackServer() {
        m_server.stop();
        m_thread.join();
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(m_port); }

private:
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
};

} // namespace bench
