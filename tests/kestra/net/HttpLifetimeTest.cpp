/*
 * Checks what stays alive, and which callbacks still run, when tasks, handles, queues or blocking
 * callers go away while transfers are running. A started HttpTask leaves a record with the queue;
 * the transport moves a finished record into the queue's ring, and its callbacks run when the ring
 * is emptied. Tests with their own HttpTaskQueue empty it with drain(), those on the default queue
 * pump EventProcessor with updateUntil(). Tests that end the process or forbid threads run in a
 * child process and report through its exit code.
 */
#include "TestServer.h"

#include "HttpTaskQueueImpl.h"
#include "lang/event/EventProcessor.h"
#include "net/AsyncQueue.h"
#include "net/HttpRequest.h"
#include "net/HttpRequestException.h"
#include "net/HttpTask.h"
#include "net/HttpTaskQueue.h"

#include <gtest/gtest.h>

#include <curl/curl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

using net::HttpTask;
using net::HttpTaskQueue;

namespace {

using Clock = std::chrono::steady_clock;

struct HttpLifetimeTest : testing::Test {
    void SetUp() override {
        net::test::addEchoHandlers(server.server());
        server.server().Get("/stall", [this](const httplib::Request&, httplib::Response& response) {
            // Counted before blocking, so once a test sees the count rise, the request is known to
            // be held in the server.
            ++stalled;
            server.stallUntilReleased();
            response.set_content("late", "text/plain");
        });
        // Sends a first piece, then holds the rest back until released.
        server.server().Get("/trickle", [this](const httplib::Request&, httplib::Response& response) {
            response.set_chunked_content_provider("text/plain",
                                                  [this](size_t offset, httplib::DataSink& sink) {
                                                      // The provider is called again after the first 1000
                                                      // bytes, now with offset 1000. Counting here and not
                                                      // on the first call means the client's transfer is
                                                      // already under way with part of its body sent.
                                                      if (offset > 0) {
                                                          ++stalled;
                                                          server.stallUntilReleased();
                                                          sink.done();
                                                          return true;
                                                      }
                                                      const std::string piece(1000, 'x');
                                                      sink.write(piece.data(), piece.size());
                                                      return true;
                                                  });
        });
        server.start();
    }

    // Polls each millisecond up to the limit, and asks once more at the end so that a condition
    // met at the deadline still counts. done() may be called many times, so any side effect in it
    // must bear repeating.
    template <class F> static bool waitFor(F done, int ms = 1000) {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (!done() && Clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return done();
    }

    // Pumps the main loop until done() holds.
    template <class F> static bool updateUntil(F done) {
        // Unlike waitFor, this runs the main loop between checks; callbacks of the default queue
        // run in that loop and would otherwise stay pending.
        const auto end = Clock::now() + std::chrono::seconds(1);
        while (!done() && Clock::now() < end) {
            lang::event::EventProcessor::updateDefault(0.0f);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    }

    // Stands in for the main loop on a queue owned by a test: it delivers each finished record on
    // the calling thread until the ring is empty. The second half of the pair is optional and
    // reaches deliver() as null when it is empty.
    static void drain(HttpTaskQueue& queue) {
        net::HttpTaskQueueImpl::Finished finished;
        while (queue.impl().ring().tryPop(finished)) {
            finished.first->deliver(finished.second ? &*finished.second : nullptr);
            // Lets go of the record straight after its delivery, so that a weak pointer to it can
            // expire.
            finished = {};
        }
    }

    net::test::TestServer server;
    std::atomic<int> stalled{0};
};

TEST_F(HttpLifetimeTest, TaskAndHandleMayGoWhileTheTransferRuns) {
    HttpTaskQueue queue;
    std::optional<int32_t> status;
    std::weak_ptr<net::HttpTaskImpl> record;
    {
        auto task = std::make_unique<HttpTask>(HttpTask::GET, server.url("/stall"), 0);
        task->setOnComplete([&](net::HttpResponse&& response) { status = response.status; });
        HttpTask::Handle handle = task->start(queue);
        // Only a weak pointer leaves this block. Task and handle both end here with the request
        // still open, so from now on the record lives through the queue alone.
        record = handle.task;
    }
    ASSERT_TRUE(waitFor([&] { return stalled > 0; }));
    server.released = true;
    ASSERT_TRUE(waitFor([&] { return queue.impl().runningCount() == 0; }));
    // Drains on each poll until the callback has set the status.
    ASSERT_TRUE(waitFor([&] {
        drain(queue);
        return status.has_value();
    }));
    EXPECT_EQ(*status, 200);
    EXPECT_TRUE(record.expired());
}

// Destroys a queue that holds one finished but undelivered record and two transfers stuck in the
// server. The counter and the shared pointer are declared outside the block so that they outlive
// the queue and can be checked afterwards.
TEST_F(HttpLifetimeTest, QueueGoesWithTransfersInFlightAndFinishedOnesUndelivered) {
    auto captured = std::make_shared<int>(0);
    std::atomic<int> calls{0};
    const auto begin = Clock::now();
    {
        HttpTaskQueue queue;
        auto start = [&](const std::string& path) {
            HttpTask task(HttpTask::GET, server.url(path), 0);
            // Each callback keeps its own copy of the shared pointer, so a use count of 1 at the
            // end proves that the callbacks of the three tasks were destroyed.
            task.setOnComplete([&calls, captured](net::HttpResponse&&) { ++calls; });
            task.setOnFail([&calls, captured](net::HttpError&&) { ++calls; });
            task.setOnReceive([captured](const void*, size_t) {});
            task.start(queue);
        };
        // Finishes first and is deliberately not drained. The two that follow are then held by the
        // server, one before its answer and one after its first piece, which brings the count to
        // 2.
        start("/echo");
        ASSERT_TRUE(waitFor([&] { return queue.impl().runningCount() == 0; }));
        start("/stall");
        start("/trickle");
        ASSERT_TRUE(waitFor([&] { return stalled == 2; }));
    }
    // The server has not been released, so a destructor that waited for the held transfers would
    // run past this limit.
    EXPECT_LT(Clock::now() - begin, std::chrono::milliseconds(1000));
    EXPECT_EQ(calls, 0);
    // Every record, and the callbacks it held, went with the queue.
    EXPECT_EQ(captured.use_count(), 1);
}

TEST_F(HttpLifetimeTest, RefusedProgressIsAskedOnceAndNothingRunsAfterIt) {
    HttpTaskQueue queue;
    int progressCalls = 0, receiveCalls = 0;
    HttpTask task(HttpTask::GET, server.url("/big"), 0);
    task.setOnReceive([&](const void*, size_t) { ++receiveCalls; });
    task.setOnProgress([&](const net::Progress&) {
        ++progressCalls;
        return false;
    });
    task.start(queue);
    ASSERT_TRUE(waitFor([&] { return queue.impl().runningCount() == 0; }));
    drain(queue);
    // The first refusal has to stop the transfer. One piece was received before progress was
    // asked, and neither callback is called again, not even by the drain.
    EXPECT_EQ(progressCalls, 1);
    EXPECT_EQ(receiveCalls, 1);
}

TEST_F(HttpLifetimeTest, CompletionMayDropItsOwnHandleAndStartAnother) {
    const std::thread::id mainThread = std::this_thread::get_id();
    std::optional<HttpTask::Handle> first;
    std::weak_ptr<net::HttpTaskImpl> firstRecord;
    std::vector<std::thread::id> threads;
    std::string order;
    std::thread starter([&] {
        HttpTask task(HttpTask::GET, server.url("/echo?1"), 0);
        task.setOnComplete([&](net::HttpResponse&&) {
            threads.push_back(std::this_thread::get_id());
            order += '1';
            // Destroys the handle of the very task whose completion is running, so delivery must
            // hold the record itself until the callback returns. The callback then starts a second
            // task, whose own HttpTask object also ends before its transfer does.
            first.reset();
            HttpTask next(HttpTask::GET, server.url("/echo?2"), 0);
            next.setOnComplete([&](net::HttpResponse&&) {
                threads.push_back(std::this_thread::get_id());
                order += '2';
            });
            next.start();
        });
        // Started off the main thread: the callback still runs in the main loop.
        first = task.start();
        firstRecord = first->task;
    });
    // The join comes before the main loop is pumped, so first and firstRecord are fully written
    // before the callback can touch them.
    starter.join();
    ASSERT_TRUE(updateUntil([&] { return order.size() == 2; }));
    EXPECT_EQ(order, "12");
    EXPECT_EQ(threads, (std::vector<std::thread::id>{mainThread, mainThread}));
    EXPECT_TRUE(firstRecord.expired());
}

TEST_F(HttpLifetimeTest, AThrowingCompletionLosesNoOtherTask) {
    HttpTaskQueue& queue = HttpTaskQueue::getDefault();
    std::string order;
    for (char name : {'a', 'b'}) {
        HttpTask task(HttpTask::GET, server.url(std::string("/echo?") + name), 0);
        task.setOnComplete([&order, name](net::HttpResponse&&) {
            order += name;
            if (name == 'a') throw std::runtime_error("from a callback");
        });
        task.start();
        // Waits for each transfer to end before the next one starts, which fixes the order of
        // delivery as a, then b.
        ASSERT_TRUE(waitFor([&] { return queue.impl().runningCount() == 0; }));
    }
    // Give the transport time to hand both over before the first update.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The exception leaves through updateDefault() after a alone was delivered. The record of b
    // has to stay queued and arrive with a later update, which gives "ab".
    EXPECT_THROW(lang::event::EventProcessor::updateDefault(0.0f), std::runtime_error);
    EXPECT_EQ(order, "a");
    ASSERT_TRUE(updateUntil([&] { return order.size() == 2; }));
    EXPECT_EQ(order, "ab");
}

TEST_F(HttpLifetimeTest, ABlockingCallersCallbacksAreLeftAloneOnceItReturns) {
    struct Sink {
        size_t take(const void*, size_t) { return 0; }
    };
    auto sink = std::make_unique<Sink>();
    auto request = std::make_unique<net::HttpRequest>();
    // take() returns 0 for a non-empty piece, which refuses the data, so get() throws while the
    // transport may still be winding the transfer down. Both objects are on the heap so that they
    // can be destroyed at that moment.
    request->setReceiveCallback(net::HttpRequest::DataCallback(sink.get(), &Sink::take));
    EXPECT_THROW(request->get(server.url("/big")), net::HttpRequestException);
    // Whatever the transport still does with this transfer must not reach them.
    request.reset();
    sink.reset();
    // The blocking request runs on the shared AsyncQueue. Waiting for its count to reach 0 lets
    // the transport finish with the callbacks' owners already gone.
    net::HttpTaskQueueImpl& impl = net::AsyncQueue::getInstance().queue.impl();
    EXPECT_TRUE(waitFor([&] { return impl.runningCount() == 0; }));
}

// A second thread calls applicationWillResignActive() without pause while transfers are added and
// removed, so the two overlap at many different points.
TEST_F(HttpLifetimeTest, ResignActiveWhileTransfersOfTheSessionComeAndGo) {
    HttpTaskQueue queue;
    std::atomic<bool> done{false};
    std::thread resigning([&] {
        while (!done)
            HttpTaskQueue::applicationWillResignActive();
    });
    int completed = 0;
    for (int i = 0; i < 40; ++i) {
        HttpTask task(HttpTask::GET, server.url("/echo"), 5000);
        task.setOnComplete([&](net::HttpResponse&& response) { completed += response.status == 200; });
        task.start(queue);
        // True for i = 3, 7 and so on up to 39, so the queue is emptied after each fourth task and
        // transfers start again from an idle queue ten times.
        if (i % 4 == 3) {
            waitFor([&] { return queue.impl().runningCount() == 0; });
            drain(queue);
        }
    }
    // The loop of the thread ends only on this flag, and the join must precede the end of the
    // scope: destroying a joinable std::thread terminates the process.
    done = true;
    resigning.join();
    EXPECT_TRUE(waitFor([&] { return queue.impl().runningCount() == 0; }));
    drain(queue);
    EXPECT_EQ(completed, 40);
}

TEST_F(HttpLifetimeTest, ExitWithTransfersInFlightOnTheSharedQueues) {
    // In this style the child runs the test binary anew instead of continuing from a fork, so it
    // has its own server and queue threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child exits with one transfer held by the server and another finished but not delivered,
    // since no main loop runs. Should a callback run during the exit, it ends the process with 3,
    // 4 or 5 instead of the expected 0.
    EXPECT_EXIT(
        {
            net::HttpRequest request;
            request.get(server.url("/echo"));
            HttpTask stalling(HttpTask::GET, server.url("/stall"), 0);
            stalling.setOnComplete([](net::HttpResponse&&) { std::_Exit(3); });
            stalling.setOnFail([](net::HttpError&&) { std::_Exit(4); });
            stalling.start();
            HttpTask finished(HttpTask::GET, server.url("/echo"), 0);
            finished.setOnComplete([](net::HttpResponse&&) { std::_Exit(5); });
            finished.start();
            waitFor([&] { return stalled > 0 && HttpTaskQueue::getDefault().impl().runningCount() == 1; });
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}

// curl's allocations still alive, counted through the allocator curl is given.
std::atomic<long> g_curlBlocks{0};

void* countedMalloc(size_t size) {
    void* block = std::malloc(size);
    if (block) ++g_curlBlocks;
    return block;
}
void countedFree(void* block) {
    if (block) --g_curlBlocks;
    std::free(block);
}
// Keeps the count right in each outcome: a null block is a new allocation, size 0 with a null
// result is a release, and a resized block stays one block. When a resize to a larger size fails,
// the old block is still alive, so the count does not change.
void* countedRealloc(void* block, size_t size) {
    void* moved = std::realloc(block, size);
    if (!block && moved) ++g_curlBlocks;
    if (block && !moved && size == 0) --g_curlBlocks;
    return moved;
}
char* countedStrdup(const char* text) {
    char* copy = strdup(text);
    if (copy) ++g_curlBlocks;
    return copy;
}
void* countedCalloc(size_t count, size_t size) {
    void* block = std::calloc(count, size);
    if (block) ++g_curlBlocks;
    return block;
}

// From now on the process cannot start threads; forking stays possible.
bool forbidNewThreads() {
    // Loads the system call number first. clone3 gets ENOSYS, because its flags sit behind a
    // pointer that a filter cannot read, and the C library then falls back to clone. For clone the
    // flags are the first argument: with CLONE_THREAD set the call fails with EAGAIN, otherwise it
    // is allowed. The jump offsets count instructions to skip, so adding or removing a line means
    // adjusting them.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone3, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, CLONE_THREAD, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EAGAIN),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    // An unprivileged process may install a filter only after giving up new privileges, so this
    // call has to come first. A filter cannot be taken off again, which is why this belongs in a
    // child process.
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// The count includes the descriptor opened for the directory itself. That is the same on each
// call, so two counts can be compared.
size_t openDescriptors() {
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                             std::filesystem::directory_iterator()));
}

// The block and descriptor baselines are taken after curl is set up, so its global allocations do
// not count as left behind. Each step that can go wrong has its own exit code from 10 to 14, which
// tells the steps apart when the child fails.
TEST(HttpTransportStart, AThreadThatCannotStartLeavesNothingBehind) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // A fresh process: curl is first set up here, with the counting allocator.
            if (curl_global_init_mem(CURL_GLOBAL_DEFAULT, countedMalloc, countedFree, countedRealloc,
                                     countedStrdup, countedCalloc) != CURLE_OK)
                std::_Exit(10);
            const long blocks = g_curlBlocks;
            if (!forbidNewThreads()) std::_Exit(11);
            const size_t descriptors = openDescriptors();
            try {
                // The constructor has to start a thread, which now fails, and std::thread reports
                // that as std::system_error. Reaching the next line means a thread did start.
                HttpTaskQueue queue;
                std::_Exit(12);
            } catch (const std::system_error&) {
            }
            if (g_curlBlocks != blocks) std::_Exit(13);
            if (openDescriptors() != descriptors) std::_Exit(14);
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
