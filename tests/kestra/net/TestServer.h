#pragma once

#include "net/HttpRequestException.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace net::test {

// A real HTTP(S) server on 127.0.0.1 and a free port, for the length of one test.
class TestServer {
public:
    TestServer() : m_server(std::make_unique<httplib::Server>()) {}
    TestServer(const std::string& certificate, const std::string& key)
        : m_server(std::make_unique<httplib::SSLServer>(certificate.c_str(), key.c_str())),
          m_scheme("https") {}
    ~TestServer() { stop(); }

    httplib::Server& server() { return *m_server; }

    // One handler for every path and every method a client of ours sends.
    void handleAll(const httplib::Server::Handler& handler) {
        m_server->Get(".*", handler);
        m_server->Post(".*", handler);
        m_server->Put(".*", handler);
        m_server->Delete(".*", handler);
    }

    // Call after adding the handlers.
    void start() {
        // One request per connection ("Connection: close"), so stopping never waits for a pooled client
        // connection; the wait for that one request is short but not zero, which a loaded machine needs.
        m_server->set_keep_alive_max_count(1);
        m_server->set_keep_alive_timeout(1);
        m_server->set_tcp_nodelay(true);
        m_port = m_server->bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server->listen_after_bind(); });
        while (!m_server->is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    void stop() {
        released = true;
        if (!m_thread.joinable()) return;
        m_server->stop();
        m_thread.join();
    }

    std::string url(const std::string& path) const {
        return m_scheme + "://127.0.0.1:" + std::to_string(m_port) + path;
    }
    std::string url(const std::string& host, const std::string& path) const {
        return m_scheme + "://" + host + ":" + std::to_string(m_port) + path;
    }
    int port() const { return m_port; }

    // Stalling handlers give up once the test lets them go.
    void stallUntilReleased() const {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (!released && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    std::atomic<bool> released{false};

private:
    std::unique_ptr<httplib::Server> m_server;
    std::string m_scheme = "http";
    int m_port = 0;
    std::thread m_thread;
};

// "http://127.0.0.1:<port>" + path for a port nobody listens on: connections are refused.
inline std::string closedPortUrl(const std::string& path = "") {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(s);
    return "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + path;
}

// Answers each connection on 127.0.0.1 with fixed bytes and closes it: for replies that no proper
// server would send, and for requests whose exact bytes matter (the test server drops empty fields).
class RawServer {
public:
    explicit RawServer(std::string reply) : m_reply(std::move(reply)) {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_listener, 8);
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~RawServer() {
        ::shutdown(m_listener, SHUT_RDWR);
        ::close(m_listener);
        m_thread.join();
    }

    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }

    // The head of the last request, as it came.
    std::string lastRequest() {
        std::lock_guard lock(m_mutex);
        return m_lastRequest;
    }

private:
    void serve() {
        for (;;) {
            const int client = ::accept(m_listener, nullptr, nullptr);
            if (client < 0) return;
            // Reads the request head, then answers whatever it asked.
            std::string request;
            char buffer[1024];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
                if (got <= 0) break;
                request.append(buffer, static_cast<size_t>(got));
            }
            {
                std::lock_guard lock(m_mutex);
                m_lastRequest = request;
            }
            ::send(client, m_reply.data(), m_reply.size(), MSG_NOSIGNAL);
            ::shutdown(client, SHUT_WR);
            ::close(client);
        }
    }

    std::string m_reply;
    std::mutex m_mutex;
    std::string m_lastRequest;
    int m_listener = -1;
    int m_port = 0;
    std::thread m_thread;
};

// Echoes what a request carried: method, body and the fields the tests set.
inline void addEchoHandlers(httplib::Server& server) {
    auto echo = [](const httplib::Request& request, httplib::Response& response) {
        response.set_content("method=" + request.method + ";body=" + request.body +
                                 ";x-test=" + request.get_header_value("X-Test") +
                                 ";cookie=" + request.get_header_value("Cookie") +
                                 ";length=" + request.get_header_value("Content-Length"),
                             "text/plain");
    };
    server.Get("/echo", echo);
    server.Get("/jar/echo", echo);
    server.Post("/echo", echo);
    server.Put("/echo", echo);
    server.Delete("/echo", echo);
    server.Get(R"(/status/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
        response.status = std::stoi(request.matches[1]);
        response.set_content("status body", "text/plain");
    });
    server.Get("/redirect",
               [](const httplib::Request&, httplib::Response& response) { response.set_redirect("/echo"); });
    // Sends the request on to the address in "to", with the status in "status" (302 without one).
    auto hop = [](const httplib::Request& request, httplib::Response& response) {
        const std::string status = request.get_param_value("status");
        response.set_redirect(request.get_param_value("to"), status.empty() ? 302 : std::stoi(status));
        response.set_content("the body of a redirect", "text/plain");
    };
    server.Get("/goto", hop);
    server.Post("/goto", hop);
    server.Get("/chunked", [](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink& sink) {
            if (offset >= 3000) {
                sink.done();
                return true;
            }
            const std::string piece(1000, static_cast<char>('a' + offset / 1000));
            sink.write(piece.data(), piece.size());
            return true;
        });
    });
    server.Get("/big", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(std::string(200000, 'x'), "application/octet-stream");
    });
}

// A gzip stream of size zero bytes: a few kilobytes on the wire, size bytes once decoded.
inline std::string gzipOfZeros(size_t size) {
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
    const std::vector<unsigned char> zeros(1 << 20, 0);
    std::string out;
    unsigned char buffer[1 << 16];
    for (size_t left = size;;) {
        const size_t piece = std::min(left, zeros.size());
        left -= piece;
        stream.next_in = const_cast<unsigned char*>(zeros.data());
        stream.avail_in = static_cast<uInt>(piece);
        const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        int result;
        do {
            stream.next_out = buffer;
            stream.avail_out = sizeof buffer;
            result = deflate(&stream, flush);
            out.append(reinterpret_cast<char*>(buffer), sizeof buffer - stream.avail_out);
        } while (stream.avail_out == 0);
        if (result == Z_STREAM_END || left == 0) break;
    }
    deflateEnd(&stream);
    return out;
}

// The message of the net::HttpRequestException that call throws; "no exception" when it returns.
template <class F> std::string failureOf(F call) {
    try {
        call();
    } catch (const net::HttpRequestException& e) {
        return e.what();
    }
    return "no exception";
}

// The failure of an https request that an answer sends on to http://127.0.0.1:port.
inline std::string refusedHttpRedirect(int port) {
    return "HTTP request failed with code -1: Redirect to http://127.0.0.1:" + std::to_string(port) +
           " refused: an https request is never sent on over http";
}

// Serves body as the gzip coding of its content.
inline void setGzipped(httplib::Response& response, const std::string& body) {
    response.set_header("Content-Encoding", "gzip");
    response.set_content(body, "application/octet-stream");
}

} // namespace net::test
