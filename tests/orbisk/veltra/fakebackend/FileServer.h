#pragma once

#include "orbisk/veltra/fakebackend/FakeBackend.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace nbx::test {

// One file of the file server and the faults it answers with.
struct ServedFile {
    std::string content;
    // The header line of a HEAD answer; cpp-httplib adds "Accept-Ranges: bytes" to one that sets
    // none, so a HEAD without it comes from net::test::RawServer.
    std::string acceptRanges = "Accept-Ranges: bytes";
    int headStatus = 200;
    // Sent by GET in place of content: wrong bytes or a wrong size.
    std::optional<std::string> body;
    // Bytes of a GET body sent before the connection closes; the promised length stays whole.
    long cutAfter = -1;
    // A range request gets 200 with the whole body.
    bool ignoreRange = false;
    // GET and HEAD answer a redirect to this location.
    std::string redirectTo;
    // A GET is held until the server holds as many at once as holdUntil() asked for, or release().
    bool stall = false;
};

// The file host of the asset tests, on 127.0.0.1 at a free port: GET, HEAD and "Range: bytes=N-M"
// (206 from N, 416 from the end), every request recorded.
class FileServer {
public:
    FileServer();
    ~FileServer();

    void serve(const std::string& path, ServedFile file);
    std::string url(const std::string& path) const { return m_server.url(path); }
    std::vector<Seen> seen() const;
    std::vector<Seen> seen(const std::string& method) const;
    // Stalled GETs go once this many are held at once.
    void holdUntil(size_t count) { m_holdTarget = count; }
    void release() { m_server.released = true; }
    // The most stalled GETs held at one time.
    size_t mostHeld() const { return m_mostHeld; }
    // Runs once each request has been answered, with the status it got; set before the first request.
    void setAnswered(std::function<void(const Seen&, int status)> answered);

private:
    void handle(const httplib::Request& request, httplib::Response& response);

    mutable std::mutex m_mutex;
    std::map<std::string, ServedFile> m_files;
    std::vector<Seen> m_seen;
    std::atomic<size_t> m_holdTarget{SIZE_MAX};
    std::atomic<size_t> m_held{0};
    std::atomic<size_t> m_mostHeld{0};
    std::atomic<bool> m_gateOpen{false};
    // Last, so it stops before what its handlers use goes.
    net::test::TestServer m_server;
};

} // namespace nbx::test
