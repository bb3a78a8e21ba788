#include "net/AsyncQueue.h"
#include "net/HttpRequest.h"
#include "net/HttpTask.h"
#include "net/HttpTaskQueue.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int REQUESTS = 1000;
constexpr int IN_FLIGHT = 100;

// A keep-alive server on loopback with one small answer, alive for the whole run.
class Server {
public:
    Server() {
        m_server.set_keep_alive_max_count(1000000);
        m_server.set_tcp_nodelay(true);
        // A worker per kept-alive connection: every request in flight has its own.
        m_server.new_task_queue = [] { return new httplib::ThreadPool(2 * IN_FLIGHT); };
        m_server.Get("/small", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("hello", "application/octet-stream");
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        deepenBacklog(m_port);
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~Server() {
        // Idle pooled connections go first, so the server's workers are not left waiting on them.
        net::HttpTaskQueue::applicationWillResignActive();
        m_server.stop();
        m_thread.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/small"; }

private:
    // The server listens with a backlog of five: IN_FLIGHT connections opened at once would wait
    // for SYN retries. Listening again on the socket takes a deeper one.
    static void deepenBacklog(int port) {
        for (int fd = 0; fd < 1024; ++fd) {
            sockaddr_in address{};
            socklen_t length = sizeof address;
            int listening = 0;
            socklen_t size = sizeof listening;
            if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
                address.sin_family == AF_INET && ntohs(address.sin_port) == port &&
                ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) == 0 && listening)
                ::listen(fd, 4 * IN_FLIGHT);
        }
    }

    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
};

Server& server() {
    static Server instance;
    return instance;
}

void BM_HttpRequestGets(benchmark::State& state) {
    const std::string url = server().url();
    net::HttpRequest request;
    for (auto _ : state)
        for (int i = 0; i < REQUESTS; ++i)
            benchmark::DoNotOptimize(request.get(url).status);
    state.SetItemsProcessed(state.iterations() * REQUESTS);
}

size_t collect(char* data, size_t size, size_t count, void* body) {
    static_cast<std::string*>(body)->append(data, size * count);
    return size * count;
}

void BM_PlainCurlGets(benchmark::State& state) {
    const std::string url = server().url();
    CURL* easy = curl_easy_init();
    std::string body;
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
    for (auto _ : state)
        for (int i = 0; i < REQUESTS; ++i) {
            body.clear();
            benchmark::DoNotOptimize(curl_easy_perform(easy));
        }
    curl_easy_cleanup(easy);
    state.SetItemsProcessed(state.iterations() * REQUESTS);
}

// IN_FLIGHT tasks started at once on a queue whose own thread delivers them, as the multi loop
// below sleeps until its transfers move. (The default queue delivers in the main loop's updates,
// once a frame; spun in a tight loop here, it would measure the event processor.)
void BM_HttpTasksInFlight(benchmark::State& state) {
    const std::string url = server().url();
    net::HttpTaskQueue& queue = net::AsyncQueue::getInstance().queue;
    int failed = 0;
    for (auto _ : state) {
        std::mutex mutex;
        std::condition_variable allDone;
        int done = 0;
        auto count = [&](bool ok) {
            std::lock_guard<std::mutex> lock(mutex);
            failed += !ok;
            if (++done == IN_FLIGHT) allDone.notify_one();
        };
        for (int i = 0; i < IN_FLIGHT; ++i) {
            net::HttpTask task(net::HttpTask::GET, url, 0);
            task.setOnComplete([&](net::HttpResponse&& response) { count(response.status == 200); });
            task.setOnFail([&](net::HttpError&&) { count(false); });
            task.start(queue);
        }
        std::unique_lock<std::mutex> lock(mutex);
        allDone.wait(lock, [&] { return done == IN_FLIGHT; });
    }
    if (failed) state.SkipWithError("requests failed");
    state.SetItemsProcessed(state.iterations() * IN_FLIGHT);
}

// The same IN_FLIGHT requests on one multi handle, each easy handle reused and taken out as it ends.
void BM_PlainCurlMultiInFlight(benchmark::State& state) {
    const std::string url = server().url();
    CURLM* multi = curl_multi_init();
    std::vector<CURL*> easies(IN_FLIGHT);
    std::vector<std::string> bodies(IN_FLIGHT);
    for (int i = 0; i < IN_FLIGHT; ++i) {
        easies[i] = curl_easy_init();
        curl_easy_setopt(easies[i], CURLOPT_URL, url.c_str());
        curl_easy_setopt(easies[i], CURLOPT_WRITEFUNCTION, &collect);
        curl_easy_setopt(easies[i], CURLOPT_WRITEDATA, &bodies[i]);
    }
    int failed = 0;
    for (auto _ : state) {
        for (int i = 0; i < IN_FLIGHT; ++i) {
            bodies[i].clear();
            curl_multi_add_handle(multi, easies[i]);
        }
        for (int pending = IN_FLIGHT; pending > 0;) {
            int running = 0;
            curl_multi_perform(multi, &running);
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
                if (message->msg != CURLMSG_DONE) continue;
                failed += message->data.result != CURLE_OK;
                curl_multi_remove_handle(multi, message->easy_handle);
                --pending;
            }
            if (pending > 0) curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
        }
    }
    for (CURL* easy : easies)
        curl_easy_cleanup(easy);
    curl_multi_cleanup(multi);
    if (failed) state.SkipWithError("requests failed");
    state.SetItemsProcessed(state.iterations() * IN_FLIGHT);
}

BENCHMARK(BM_HttpRequestGets)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainCurlGets)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HttpTasksInFlight)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainCurlMultiInFlight)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
