/*
 * Serves registered in-memory files over HTTP to tests and can misbehave on request: redirecting,
 * ignoring ranges, cutting the body short or holding requests. A request is recorded, its file
 * looked up by path and copied under the mutex, and then answered from that copy without the lock.
 * Requests for stalling files wait at a shared gate until enough of them are held together, which
 * lets a test measure how many downloads run at once.
 */
#include "orbisk/veltra/fakebackend/FileServer.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <cstdlib>

namespace nbx::test {

namespace {

// "bytes=N-" or "bytes=N-M"; the first and the last byte asked for (the last clipped to the file).
std::optional<std::pair<size_t, size_t>> parseRange(const std::string& value, size_t size) {
    // For a 10-byte file "bytes=4-" gives (4, 9) and "bytes=4-99" also gives (4, 9). The suffix
    // form "bytes=-5" yields nothing, since strtoull takes the minus as a sign and leaves no '-'
    // behind the number.
    const std::string prefix = "bytes=";
    if (value.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    char* end = nullptr;
    const unsigned long long first = std::strtoull(value.c_str() + prefix.size(), &end, 10);
    if (*end != '-') return std::nullopt;
    unsigned long long last = size ? size - 1 : 0;
    if (end[1] != '\0') last = std::min<unsigned long long>(std::strtoull(end + 1, nullptr, 10), last);
    return std::make_pair(static_cast<size_t>(first), static_cast<size_t>(last));
}

void sendBody(httplib::Response& response, const std::string& body, long cutAfter) {
    if (cutAfter < 0) {
        response.set_content(body, "application/octet-stream");
        return;
    }
    // The full size is still announced, so the client can tell that the body broke off: with 1000
    // bytes and a cut at 300 it is promised 1000 and receives 300. Returning false makes the
    // server drop the connection. The body is captured by copy because the provider runs after the
    // handler has returned.
    const size_t sent = std::min(body.size(), static_cast<size_t>(cutAfter));
    response.set_content_provider(body.size(), "application/octet-stream",
                                  [body, sent](size_t offset, size_t, httplib::DataSink& sink) {
                                      if (offset < sent) sink.write(body.data() + offset, sent - offset);
                                      return false;
                                  });
}

} // namespace

FileServer::FileServer() {
    // Enough threads for every load the service runs at once, each held on its file.
    m_server.server().new_task_queue = [] { return new httplib::ThreadPool(32); };
    // cpp-httplib routes HEAD requests to Get handlers too, so handle() has to tell the two apart.
    m_server.server().Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
        handle(request, response);
    });
    m_server.start();
}

FileServer::~FileServer() {
    // Stopped first, because the handlers use the members that are about to go.
    m_server.stop();
}

void FileServer::serve(const std::string& path, ServedFile file) {
    std::lock_guard lock(m_mutex);
    m_files[path] = std::move(file);
}

void FileServer::setAnswered(std::function<void(const Seen&, int status)> answered) {
    // The logger runs once the response has been written, so the callback also sees the final
    // status of 404 and 416 replies.
    m_server.server().set_logger([answered = std::move(answered)](const httplib::Request& request,
                                                                  const httplib::Response& response) {
        answered(Seen::from(request), response.status);
    });
}

std::vector<Seen> FileServer::seen() const {
    std::lock_guard lock(m_mutex);
    return m_seen;
}

std::vector<Seen> FileServer::seen(const std::string& method) const {
    std::vector<Seen> matching;
    // seen() takes the lock and returns a copy, so this must not lock m_mutex itself.
    for (const Seen& request : seen())
        if (request.method == method) matching.push_back(request);
    return matching;
}

void FileServer::handle(const httplib::Request& request, httplib::Response& response) {
    // cpp-httplib would slice the body for a range by itself, under any status: this handler answers.
    const_cast<httplib::Request&>(request).ranges.clear();
    ServedFile file;
    {
        std::lock_guard lock(m_mutex);
        // Recorded before the lookup, so requests for unknown paths are listed as well.
        m_seen.push_back(Seen::from(request));
        const auto found = m_files.find(request.path);
        if (found == m_files.end()) {
            response.status = 404;
            response.set_content("no such file", "text/plain");
            return;
        }
        // A copy, so serve() may replace the entry while this request is still held or being
        // answered.
        file = found->second;
    }
    if (!file.redirectTo.empty()) {
        response.set_redirect(file.redirectTo.c_str());
        return;
    }
    if (request.method == "HEAD") {
        response.status = file.headStatus;
        const size_t colon = file.acceptRanges.find(':');
        response.set_header(file.acceptRanges.substr(0, colon).c_str(),
                            file.acceptRanges.substr(std::min(colon + 2, file.acceptRanges.size())).c_str());
        // Sets the length the client is told; no body goes out for HEAD.
        response.set_content(file.content, "application/octet-stream");
        return;
    }
    if (file.stall) {
        const size_t held = ++m_held;
        size_t most = m_mostHeld;
        // Raises the maximum without a lock: a failed exchange reloads the current value, and the
        // loop ends once that is at least held.
        while (held > most && !m_mostHeld.compare_exchange_weak(most, held)) {
        }
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!m_server.released && !m_gateOpen && std::chrono::steady_clock::now() < end) {
            // The gate stays open once the target is met. Otherwise the first request to leave
            // would lower m_held below the target and the rest would stay held.
            if (m_held >= m_holdTarget) m_gateOpen = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        --m_held;
    }
    std::string body = file.body ? *file.body : file.content;
    const std::string rangeHeader = request.get_header_value("Range");
    if (!rangeHeader.empty() && !file.ignoreRange) {
        const auto range = parseRange(rangeHeader, body.size());
        // An empty body has no satisfiable range, so even "bytes=0-" gets 416.
        if (!range || range->first >= body.size()) {
            response.status = 416;
            response.set_header("Content-Range", ("bytes */" + std::to_string(body.size())).c_str());
            response.set_content("range not satisfiable", "text/plain");
            return;
        }
        response.status = 206;
        response.set_header("Content-Range", ("bytes " + std::to_string(range->first) + "-" +
                                              std::to_string(range->second) + "/" + std::to_string(body.size()))
                                                 .c_str());
        // Both ends are inclusive, hence the + 1: bytes 4 to 9 are 6 bytes. A cut then counts from
        // the start of this slice, not of the file.
        body = body.substr(range->first, range->second - range->first + 1);
    }
    sendBody(response, body, file.cutAfter);
}

} // namespace nbx::test
